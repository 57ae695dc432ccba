#include "../demo.hpp"

#include <velto/winutf/command_line.hpp>
#include <velto/winutf/cstdio.hpp>
#include <velto/winutf/cstdlib.hpp>
#include <velto/winutf/iostream.hpp>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

VELTO_DEMO_SECTION(40, "winutf: UTF-8 console, file names and environment")
{
    namespace wu = velto::winutf;

    // On a console this goes through WriteConsoleW as UTF-16; redirected, the bytes pass unchanged.
    wu::cout << "   velto::winutf::cout: caf\xC3\xA9, \xE2\x82\xAC 12, \xCE\xB1\xCE\xB2\xCE\xB3, "
                "\xE6\x97\xA5\xE6\x9C\xAC\n";

    const std::string name = "velto_demo_caf\xC3\xA9_\xF0\x9F\x98\x80.txt";
    std::FILE* f = wu::fopen(name.c_str(), "w");
    if (f == nullptr)
        throw std::runtime_error("cannot create " + name);
    std::fputs("na\xC3\xAFve r\xC3\xA9sum\xC3\xA9", f);
    std::fclose(f);
    char text[64] = {};
    f = wu::fopen(name.c_str(), "r");
    if (f == nullptr)
        throw std::runtime_error("cannot open " + name + " again");
    std::fgets(text, sizeof text, f);
    std::fclose(f);
    struct _stat64 st;
    if (wu::stat(name.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + name);
    wu::cout << "   file " << name << ": " << st.st_size << " bytes, read back \"" << text << "\"\n";
    if (wu::remove(name.c_str()) != 0)
        throw std::runtime_error("cannot remove " + name);

    // main's own argv is in the ANSI code page; these come from the wide command line.
    const wu::command_line args;
    wu::cout << "   command_line: " << args.argc() << " argument(s), program " << args.argv()[0] << '\n';

    wu::setenv("VELTO_DEMO_GREETING", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80", 1);
    const char* value = wu::getenv("VELTO_DEMO_GREETING");
    wu::cout << "   getenv(\"VELTO_DEMO_GREETING\") after setenv: " << (value ? value : "(null)") << '\n';
    wu::unsetenv("VELTO_DEMO_GREETING");
    value = wu::getenv("VELTO_DEMO_GREETING");
    wu::cout << "   after unsetenv: " << (value ? value : "(null)") << std::endl;
}
