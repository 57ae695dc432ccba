// Test support: runs a program of the build folder as a child process, with its standard output and
// error captured in files, and optionally as its debugger.
#ifndef VELTO_TESTS_PRG_EXEC_MONITOR_CHILD_PROCESS_HPP
#define VELTO_TESTS_PRG_EXEC_MONITOR_CHILD_PROCESS_HPP

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velto::test {

// Filled by run_child: the exit code as GetExitCodeProcess gives it, and each captured file read
// in binary, so line ends stay "\r\n" as the child wrote them.
struct child_result {
    DWORD exit_code = 0;
    std::string out;
    std::string err;
};

struct child_options {
    // Variables set for the child; the monitor's two variables are removed from the inherited
    // environment first.
    std::vector<std::pair<std::string, std::string>> environment;
    // Run the child under this process as its debugger.
    bool debugged = false;
};

// The folder of the running test program, with a trailing backslash.
inline std::string program_folder()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, n);
    // Keeps everything up to and including the last separator, e.g. C:\build\tests.exe gives
    // C:\build\; with no separator npos + 1 wraps to 0 and the result is empty.
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

namespace child_detail {

inline bool is_monitor_variable(const char* entry)
{
    // Each name carries its '=', so only that exact variable name matches, in any letter case:
    // VELTO_PRG_MON_CONFIRM=1 and velto_prg_mon_confirm=0 match, VELTO_PRG_MON_CONFIRM_X=1 does
    // not.
    for (const char* name : {"VELTO_TEST_CATCH_SYSTEM_ERRORS=", "VELTO_PRG_MON_CONFIRM="})
        if (_strnicmp(entry, name, std::strlen(name)) == 0)
            return true;
    return false;
}

// Builds the block CreateProcessA takes: "name=value" strings each ended by a NUL, the inherited
// ones first without the monitor's two, then options.environment in order, and one more NUL after
// the last.
inline std::vector<char> environment_block(const child_options& options)
{
    std::vector<char> block;
    char* inherited = GetEnvironmentStringsA();
    // The inherited block ends with an empty string, so *entry is zero exactly at its final NUL;
    // each step skips one entry and its own NUL.
    for (const char* entry = inherited; *entry; entry += std::strlen(entry) + 1)
        if (!is_monitor_variable(entry))
            block.insert(block.end(), entry, entry + std::strlen(entry) + 1);
    FreeEnvironmentStringsA(inherited);
    for (const auto& [name, value] : options.environment) {
        std::string entry = name + "=" + value;
        block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    }
    block.push_back('\0');
    return block;
}

class temp_file {
public:
    temp_file()
    {
        char folder[MAX_PATH];
        char name[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        // With 0 as the unique number GetTempFileNameA creates the file under a fresh name;
        // CreateFileA then reopens it truncated, through an inheritable handle the child can use
        // as a standard handle.
        GetTempFileNameA(folder, "pem", 0, name);
        path_ = name;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        handle_ = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot create " + path_);
    }
    ~temp_file()
    {
        close();
        DeleteFileA(path_.c_str());
    }
    HANDLE handle() const { return handle_; }
    // After closing, handle_ is INVALID_HANDLE_VALUE, so the destructor after run_child's own
    // close does not close it a second time.
    void close()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    std::string contents() const
    {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Serves the child's debug events until it exits: exceptions go back to it unhandled (except the
// loader's initial breakpoint), everything else continues.
inline void debug_until_exit(DWORD process_id)
{
    // The first breakpoint exception is the one the loader raises in a process started under a
    // debugger; it is continued as handled, while every later exception, breakpoints included,
    // goes back to the child's own handlers.
    bool initial_breakpoint = true;
    for (;;) {
        DEBUG_EVENT event{};
        // Sixty seconds with no event at all ends the loop with an exception instead of blocking
        // forever.
        if (!WaitForDebugEvent(&event, 60000))
            throw std::runtime_error("the debugged child went silent");
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            // These events hand the debugger a handle to the image file, which it must close or it
            // stays open in this process.
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT:
            if (initial_breakpoint && event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT)
                initial_breakpoint = false;
            else
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        default:
            break;
        }
        // Decided before continuing: the exit event must be continued too, or the child never
        // finishes and the wait in run_child times out.
        bool exited = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT && event.dwProcessId == process_id;
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (exited)
            return;
    }
}

} // namespace child_detail

// Runs `program` (a file of the test program's folder) with `arguments`; waits up to a minute.
inline child_result run_child(const std::string& program, const std::string& arguments,
                              const child_options& options = child_options())
{
    using namespace child_detail;
    std::string path = program_folder() + program;
    std::string command = "\"" + path + "\" " + arguments;
    std::vector<char> environment = environment_block(options);
    temp_file out;
    temp_file err;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                            nullptr);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out.handle();
    startup.hStdError = err.handle();
    PROCESS_INFORMATION process{};
    DWORD flags = options.debugged ? DEBUG_ONLY_THIS_PROCESS : 0;
    // command.data() is a writable buffer, as CreateProcessA may change the command line it is
    // given; inheriting handles is what passes the three standard handles.
    BOOL created = CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                                  nullptr, &startup, &process);
    // The parent's copies are closed whether or not the child started, before any throw; the child
    // writes through its inherited copies.
    CloseHandle(in);
    out.close();
    err.close();
    if (!created)
        throw std::runtime_error("cannot start " + path);
    CloseHandle(process.hThread);
    // The debug loop comes before the wait: a debugged child stops at each event until continued,
    // so waiting first would only time out.
    if (options.debugged)
        debug_until_exit(process.dwProcessId);
    // On timeout the child is killed with exit code 1 and an exception thrown; the temp files'
    // destructors still delete them.
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hProcess);
        throw std::runtime_error(program + " " + arguments + " did not finish");
    }
    child_result result;
    GetExitCodeProcess(process.hProcess, &result.exit_code);
    CloseHandle(process.hProcess);
    result.out = out.contents();
    result.err = err.contents();
    return result;
}

} // namespace velto::test

#endif // VELTO_TESTS_PRG_EXEC_MONITOR_CHILD_PROCESS_HPP
