// The four standard streams: which buffer each one chose, their ties and buffering; a child process
// (console_probe) for an environment a test cannot give itself. The streams on a real console are
// checked by console_e2e.py on a pseudo-terminal.
#include <velto/winutf/iostream.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

namespace wu = velto::winutf;

bool is_console(DWORD which)
{
    DWORD mode = 0;
    const HANDLE h = GetStdHandle(which);
    return h != nullptr && GetConsoleMode(h, &mode) != 0;
}

// Whatever ctest gave this process (pipes, files, or a terminal when run by hand), each stream uses
// a console buffer exactly when its handle is a console.
TEST(Streams, EachUsesAConsoleBufferExactlyWhenItsHandleIsAConsole)
{
    EXPECT_EQ(wu::cout.rdbuf() != std::cout.rdbuf(), is_console(STD_OUTPUT_HANDLE));
    EXPECT_EQ(wu::cin.rdbuf() != std::cin.rdbuf(), is_console(STD_INPUT_HANDLE));
    EXPECT_EQ(wu::cerr.rdbuf() != std::cerr.rdbuf(), is_console(STD_ERROR_HANDLE));
    EXPECT_EQ(wu::clog.rdbuf() != std::clog.rdbuf(), is_console(STD_ERROR_HANDLE));
    if (is_console(STD_ERROR_HANDLE)) {
        EXPECT_NE(wu::cerr.rdbuf(), wu::clog.rdbuf()) << "cerr and clog own a buffer each";
    }
    for (std::ios* s : {static_cast<std::ios*>(&wu::cout), static_cast<std::ios*>(&wu::cin),
                        static_cast<std::ios*>(&wu::cerr), static_cast<std::ios*>(&wu::clog)}) {
        EXPECT_NE(s->rdbuf(), nullptr);
        EXPECT_TRUE(s->good());
    }
}

TEST(Streams, TiesAndUnitBuffering)
{
    EXPECT_EQ(wu::cout.tie(), nullptr);
    EXPECT_EQ(wu::cin.tie(), &wu::cout);
    EXPECT_EQ(wu::cerr.tie(), &wu::cout);
    EXPECT_EQ(wu::clog.tie(), nullptr);
    EXPECT_FALSE(wu::cout.flags() & std::ios_base::unitbuf);
    EXPECT_TRUE(wu::cerr.flags() & std::ios_base::unitbuf);
    EXPECT_FALSE(wu::clog.flags() & std::ios_base::unitbuf);
}

std::wstring beside_this_program(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

std::string temp_file(const char* stem)
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + stem + std::to_string(GetCurrentProcessId()) + ".txt";
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs console_probe detached from any console and with null standard handles; returns its exit
// code (or -1).
int run_probe_without_console(const std::string& args)
{
    const std::wstring exe = beside_this_program(L"winutf_console_probe.exe");
    std::wstring command = L"\"" + exe + L"\" " + std::wstring(args.begin(), args.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES; // all three handles null
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr,
                        &si, &pi)) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return -1;
    }
    DWORD code = 0;
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        ADD_FAILURE() << "console_probe did not finish";
    }
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

TEST(Streams, WithoutConsoleOrHandlesAllFourUseTheStandardBuffers)
{
    const std::string report = temp_file("winutf_no_console_");
    ASSERT_EQ(run_probe_without_console("report " + report), 0);
    EXPECT_EQ(read_file(report), "cout=std cin=std cerr=std clog=std\r\n");
    DeleteFileA(report.c_str());
}

} // namespace
