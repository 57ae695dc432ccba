/*
 * Demonstrates the winutf wrappers by round-tripping non-ASCII text through each of them: console
 * output, a file created, read, stat'ed and removed under a UTF-8 name, a directory filled, listed
 * and emptied, UTF-8/UTF-16 conversion, the wide command line and the environment. Each step
 * undoes what it created, so the section leaves no files or variables behind, and a failed step
 * that matters throws std::runtime_error.
 */
#include "../demo.hpp"

#include <velto/winutf/command_line.hpp>
#include <velto/winutf/convert.hpp>
#include <velto/winutf/cstdio.hpp>
#include <velto/winutf/cstdlib.hpp>
#include <velto/winutf/direct.hpp>
#include <velto/winutf/directory.hpp>
#include <velto/winutf/fstream.hpp>
#include <velto/winutf/iostream.hpp>
#include <velto/winutf/stackstring.hpp>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

VELTO_DEMO_SECTION(40, "winutf: UTF-8 console, files, directories and environment")
{
    namespace wu = velto::winutf;

    // On a console this goes through WriteConsoleW as UTF-16; redirected, the bytes pass unchanged.
    wu::cout << "   velto::winutf::cout: caf\xC3\xA9, \xE2\x82\xAC 12, \xCE\xB1\xCE\xB2\xCE\xB3, "
                "\xE6\x97\xA5\xE6\x9C\xAC\n";

    // The name is passed as UTF-8 bytes; wu::fopen, unlike std::fopen, receives it as UTF-8.
    const std::string name = "velto_demo_caf\xC3\xA9_\xF0\x9F\x98\x80.txt";
    std::FILE* f = wu::fopen(name.c_str(), "w");
    if (f == nullptr)
        throw std::runtime_error("cannot create " + name);
    // std::fputs writes the bytes as they are, with no newline, so the later fgets reads the whole
    // text.
    std::fputs("na\xC3\xAFve r\xC3\xA9sum\xC3\xA9", f);
    std::fclose(f);
    // Zeroed so that text is still an empty string if fgets reads nothing.
    char text[64] = {};
    f = wu::fopen(name.c_str(), "r");
    if (f == nullptr)
        throw std::runtime_error("cannot open " + name + " again");
    std::fgets(text, sizeof text, f);
    std::fclose(f);
    // _stat64 gives a 64-bit st_size, which counts UTF-8 bytes, not characters.
    struct _stat64 st;
    if (wu::stat(name.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + name);
    wu::cout << "   file " << name << ": " << st.st_size << " bytes, read back \"" << text << "\"\n";
    if (wu::remove(name.c_str()) != 0)
        throw std::runtime_error("cannot remove " + name);

    // A directory with non-ASCII names, filled through the UTF-8 streams and listed in UTF-8.
    const std::string dir = "velto_demo_r\xC3\xA9pertoire_\xE6\x97\xA5\xE6\x9C\xAC";
    // Fails, and so throws, when the directory already exists.
    if (wu::mkdir(dir.c_str()) != 0)
        throw std::runtime_error("cannot make " + dir);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the directory is listed.
    wu::ofstream(dir + "/\xF0\x9F\x98\x80 note.txt") << "hello";
    wu::mkdir((dir + "/sous-dossier").c_str());
    for (const wu::directory_entry& e : wu::directory_iterator(dir))
        wu::cout << "   " << dir << ": " << e.name() << (e.is_directory() ? " (directory)" : "") << ", " << e.size()
                 << " bytes\n";
    std::string line;
    // std::getline accepts the temporary ifstream through its rvalue-stream overload.
    std::getline(wu::ifstream(dir + "/\xF0\x9F\x98\x80 note.txt"), line);
    wu::cout << "   read back through wu::ifstream: \"" << line << "\"\n";
    // A bad name is refused rather than reaching the file named with U+FFFD.
    wu::ofstream bad(dir + "/x\xFF");
    wu::cout << "   ofstream of an invalid UTF-8 name: " << (bad.is_open() ? "opened" : "refused") << '\n';
    // The results go unchecked here; both entries must be gone before the checked rmdir below,
    // which only removes an empty directory.
    wu::remove((dir + "/\xF0\x9F\x98\x80 note.txt").c_str());
    wu::rmdir((dir + "/sous-dossier").c_str());
    if (wu::rmdir(dir.c_str()) != 0)
        throw std::runtime_error("cannot remove " + dir);

    // A code point above U+FFFF takes two UTF-16 units, so the count can exceed the number of
    // characters.
    const std::wstring wide = wu::to_wide("caf\xC3\xA9 \xF0\x9F\x98\x80");
    wu::cout << "   to_wide: " << wide.size() << " UTF-16 units; to_narrow back: " << wu::to_narrow(wide)
             << "; current directory: " << wu::current_directory() << '\n';
    const wu::wide_stackstring wide_dir(dir.c_str());
    // char_traits::length counts units up to the terminating null.
    wu::cout << "   wide_stackstring of the directory name: " << std::char_traits<wchar_t>::length(wide_dir.get())
             << " UTF-16 units, no heap\n";

    // main's own argv is in the ANSI code page; these come from the wide command line.
    const wu::command_line args;
    wu::cout << "   command_line: " << args.argc() << " argument(s), program " << args.argv()[0] << '\n';

    wu::setenv("VELTO_DEMO_GREETING", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80", 1);
    const char* value = wu::getenv("VELTO_DEMO_GREETING");
    wu::cout << "   getenv(\"VELTO_DEMO_GREETING\") after setenv: " << (value ? value : "(null)") << '\n';
    // After unsetenv, getenv is expected to give null, which the ternary prints as "(null)";
    // std::endl flushes the section's output.
    wu::unsetenv("VELTO_DEMO_GREETING");
    value = wu::getenv("VELTO_DEMO_GREETING");
    wu::cout << "   after unsetenv: " << (value ? value : "(null)") << std::endl;
}
