// The program's arguments in UTF-8: in this process, and in a child started with a wide command line
// holding text no ANSI code page carries (args_probe), so that the test does not depend on the locale
// Wine was started with.
#include <velto/winutf/command_line.hpp>

#include <tests/support/import_patch.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if !defined(VELTO_WINUTF_DLL) || !defined(VELTO_WINUTF_ARGS_PROBE)
#error "VELTO_WINUTF_DLL and VELTO_WINUTF_ARGS_PROBE name the library under test and its probe program"
#endif

namespace {

// Gives the full path of the running executable: a null module handle selects the process's own
// image, and n counts the characters copied without the terminator, so the string holds exactly
// the path.
std::wstring this_program()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, n);
}

// The platform's own conversion, as the reference.
std::string utf8(const std::wstring& w)
{
    // Three bytes per UTF-16 unit is the most UTF-8 needs, since a four-byte character takes two
    // units; resize then cuts to the byte count returned, which is 0 on failure.
    std::string s(3 * w.size() + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(),
                                      static_cast<int>(s.size()), nullptr, nullptr);
    s.resize(static_cast<std::size_t>(n));
    return s;
}

std::string hex(const std::string& s)
{
    std::string r;
    for (unsigned char c : s) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", c);
        r += b;
    }
    return r;
}

TEST(CommandLine, ThisProcess)
{
    const velto::winutf::command_line args;
    ASSERT_GE(args.argc(), 1);
    EXPECT_EQ(args.argv()[args.argc()], nullptr);
    const std::string first = args.argv()[0];
    // Only the file name part is compared: with no separator, find_last_of gives npos, and npos +
    // 1 wraps to 0, so the whole argument is kept.
    const std::string name = first.substr(first.find_last_of("\\/") + 1);
    EXPECT_NE(utf8(this_program()).find(name), std::string::npos) << "argv[0] names this program: " << first;
}

// The patch below puts this in place of the LoadLibraryW that the library under test imports from
// kernel32.dll, so every load fails with ERROR_MOD_NOT_FOUND.
HMODULE WINAPI no_library(LPCWSTR)
{
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

TEST(CommandLine, WithoutTheSplitterThereAreNoArguments)
{
    velto::test::import_patch patch(GetModuleHandleW(VELTO_WINUTF_DLL), "kernel32.dll", "LoadLibraryW", &no_library);
    const velto::winutf::command_line args;
    // The last error is still the one no_library set, and argv stays a valid, null-terminated,
    // empty array.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(args.argc(), 0);
    ASSERT_NE(args.argv(), nullptr);
    EXPECT_EQ(args.argv()[0], nullptr);
}

// Runs the probe with the given wide command line; returns its standard output (one entry a line) and
// its exit code.
std::vector<std::string> run_probe(std::wstring command, DWORD& exit_code)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
        ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
        return {};
    }
    // The child inherits only the write end, as its standard output; si sets no standard input or
    // error handle.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end;
    PROCESS_INFORMATION pi{};
    const std::wstring exe = this_program().substr(0, this_program().find_last_of(L"\\/") + 1) + VELTO_WINUTF_ARGS_PROBE;
    command = L"\"" + exe + L"\" " + command;
    const BOOL started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &si, &pi);
    // The parent must drop its copy of the write end before reading: otherwise ReadFile never sees
    // the pipe close when the child exits, and the loop blocks.
    CloseHandle(write_end);
    std::string out;
    if (started) {
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0)
            out.append(buffer, n);
        // The wait is capped at 60000 ms; a child still running then reports STILL_ACTIVE as its
        // code, not 0.
        WaitForSingleObject(pi.hProcess, 60000);
        GetExitCodeProcess(pi.hProcess, &exit_code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    } else {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    }
    CloseHandle(read_end);
    std::vector<std::string> lines;
    // Empty lines are kept, such as the one for the empty argument; a final newline adds no entry,
    // because start then equals out.size().
    for (std::size_t start = 0; start < out.size();) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(start, end - start);
        // Dropping a trailing '\r' makes lines compare the same whether the child wrote CRLF or LF
        // endings.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

TEST(CommandLine, ChildGetsItsArgumentsInUtf8AndOpensTheFileTheyName)
{
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    // The process id keeps runs from sharing the file, and the accented and CJK characters need
    // Unicode on the whole path.
    const std::wstring file = std::wstring(dir) + L"r\xE9sum\xE9 \x65E5\x672C " + std::to_wstring(GetCurrentProcessId())
                              + L".txt";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, "na\xC3\xAFve", 6, &written, nullptr);
    CloseHandle(h);

    // Quoted with a space, plain, empty, an escaped quote, an unpaired surrogate, an emoji.
    DWORD code = 0;
    const auto lines = run_probe(L"\"" + file + L"\" plain \"\" a\\\"b lone\xD800 \xD83D\xDE00", code);
    DeleteFileW(file.c_str());
    // Nine lines: argv[0] (unchecked), six arguments, "end" and the file's text.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[1], hex(utf8(file)));
    EXPECT_EQ(lines[2], hex("plain"));
    // The empty argument prints no hex digits, only its newline.
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], hex("a\"b"));
    // The unpaired high surrogate becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(lines[5], hex("lone\xEF\xBF\xBD"));
    EXPECT_EQ(lines[6], hex("\xF0\x9F\x98\x80"));
    EXPECT_EQ(lines[7], "end");
    EXPECT_EQ(lines[8], "file: na\xC3\xAFve");
    EXPECT_EQ(code, 0u);
}

} // namespace
