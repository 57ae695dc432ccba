/*
 * Runs small functions under one execution_monitor that return, throw, fault, recurse without end
 * or run past a timeout, and prints either the returned value or the execution_exception's code
 * and message. It then launches example programs from the demo's own folder with standard output
 * and standard error piped back, and prints their lines and exit codes.
 */
#include "../demo.hpp"

#include <velto/prg_exec_monitor/execution_monitor.hpp>

#include <windows.h>

#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

// Volatile, so the division by zero and the faulting address are computed at run time.
volatile int zero = 0;

// A failure inside f surfaces as execution_exception, which is caught here so the next case still
// runs.
void show(const char* what, velto::execution_monitor& monitor, const velto::function<int()>& f)
{
    try {
        int result = monitor.execute(f);
        std::cout << "   " << what << " -> returned " << result << '\n';
    } catch (const velto::execution_exception& e) {
        std::cout << "   " << what << " -> execution_exception " << e.code() << ": " << e.what() << '\n';
    }
}

// Runs an example program beside this one and prints what it wrote and its exit code.
void run_example(const std::string& program, const std::string& arguments)
{
    char path[MAX_PATH];
    // The string takes the returned length of the path; if the call fails and returns 0,
    // find_last_of gives npos, npos + 1 is 0, and erase leaves an empty folder, so the program is
    // looked up by its bare name.
    std::string folder(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    folder.erase(folder.find_last_of("\\/") + 1);
    std::string command = "\"" + folder + program + "\" " + arguments;

    // The pipe handles are created inheritable, and then the read end alone is made
    // non-inheritable, so only the write end passes to the child.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                  &process);
    // Closing the parent's copy leaves the child as the only writer, so ReadFile stops with zero
    // bytes or failure once the child exits.
    CloseHandle(write_end);
    std::cout << "   " << program << ' ' << arguments << '\n';
    if (!started) {
        std::cout << "      (not found beside the demo)\n";
        CloseHandle(read_end);
        return;
    }
    std::string output;
    char buffer[256];
    DWORD n = 0;
    // All output is read before waiting, since a child that fills the pipe would otherwise block
    // while the parent waits for it to exit.
    while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0)
        output.append(buffer, n);
    CloseHandle(read_end);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    std::string line;
    // Output is split at '\n', '\r' is dropped and empty lines are skipped.
    for (char c : output) {
        if (c == '\n') {
            if (!line.empty())
                std::cout << "      | " << line << '\n';
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    std::cout << "      exit code " << exit_code << '\n';
}

// Never reached: keeps the compiler from seeing an endless recursion.
volatile int bottom = -1;

// Each call keeps a 256-byte volatile frame and adds to the result after the recursive call
// returns, so every level stays on the stack; depth counts up from 0 and cannot reach bottom's -1
// before the stack runs out.
int recurse(int depth)
{
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    return depth == bottom ? 0 : recurse(depth + 1) + frame[0];
}

} // namespace

VELTO_DEMO_SECTION(100, "prg_exec_monitor: failures of a monitored function become reports")
{
    velto::execution_monitor monitor;
    show("a function returning 7", monitor, [] { return 7; });
    show("a function throwing std::runtime_error", monitor, []() -> int { throw std::runtime_error("out of fuel"); });
    show("a write to address 0x10", monitor, [] {
        *reinterpret_cast<volatile int*>(static_cast<std::uintptr_t>(0x10) + zero) = 1;
        return 0;
    });
    show("an integer division by zero", monitor, [] { return 7 / zero; });
    show("an endless recursion", monitor, [] { return recurse(0); });
    // The second run meets a stack overflow after one has already been handled.
    show("an endless recursion again", monitor, [] { return recurse(0); });
    // timeout is given in microseconds here, matching the labels: 1000 for 1 ms, 100 for 100 us.
    monitor.timeout = 1000;
    show("50 ms of work with a 1 ms limit", monitor, [] {
        Sleep(50);
        return 0;
    });
    monitor.timeout = 100;
    show("500 us of work with a 100 us limit", monitor, [] {
        LARGE_INTEGER frequency, start, now;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        // Spins until elapsed ticks x 2000 reach the frequency, which is 1/2000 s or 500 us; at
        // 10,000,000 ticks per second that is 5000 ticks.
        do
            QueryPerformanceCounter(&now);
        while ((now.QuadPart - start.QuadPart) * 2000 < frequency.QuadPart);
        return 0;
    });
    run_example("monitored_example.exe", "throw oops");
    run_example("monitored_example.exe", "return 0");
    // A program that links the stack-trace libraries gets the stack of the failure with its report.
    run_example("crash_report_example.exe", "null");
}
