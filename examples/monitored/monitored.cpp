// A program whose real main function runs under the execution monitor: main hands it to
// velto::prg_exec_monitor_main, which reports a failure on standard output, writes a verdict on
// standard error and turns the outcome into the process result (0, 1 or 200).
//
//   monitored_example return <n>          returns n
//   monitored_example throw <text>        throws the C string <text>
//   monitored_example runtime-error <text> throws std::runtime_error(<text>)
//   monitored_example divide              divides an integer by zero
//   monitored_example null                reads through a null pointer
//   monitored_example debugger            prints whether a debugger is present, then attaches one
//   monitored_example break               stops in the debugger, or goes on when none comes
//
// VELTO_TEST_CATCH_SYSTEM_ERRORS=no leaves faults to the system; VELTO_PRG_MON_CONFIRM=no drops the
// "no errors detected" line.
#include <velto/prg_exec_monitor/debug.hpp>
#include <velto/prg_exec_monitor/prg_exec_monitor_main.hpp>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace {

// Volatile, so that the compiler leaves the faulting operations in.
volatile int zero = 0;
int* volatile null_pointer = nullptr;

const char usage[] = "usage: monitored_example return <n> | throw <text> | runtime-error <text> | divide | null |"
                     " debugger | break\n";

int monitored_main(int argc, char* argv[])
{
    if (argc < 2) {
        std::cout << usage;
        return 0;
    }
    const char* mode = argv[1];
    const char* argument = argc > 2 ? argv[2] : "";
    if (std::strcmp(mode, "return") == 0)
        return std::atoi(argument);
    if (std::strcmp(mode, "throw") == 0)
        throw argument;
    if (std::strcmp(mode, "runtime-error") == 0)
        throw std::runtime_error(argument);
    if (std::strcmp(mode, "divide") == 0)
        return 7 / zero;
    if (std::strcmp(mode, "null") == 0)
        return *null_pointer;
    if (std::strcmp(mode, "debugger") == 0) {
        std::cout << "under_debugger: " << velto::debug::under_debugger() << '\n';
        std::cout << "attach_debugger: " << velto::debug::attach_debugger(false) << std::endl;
        return 0;
    }
    if (std::strcmp(mode, "break") == 0) {
        velto::debug::debugger_break();
        std::cout << "debugger_break returned" << std::endl;
        return 0;
    }
    std::cerr << "unknown mode " << mode << '\n' << usage;
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    return velto::prg_exec_monitor_main(&monitored_main, argc, argv);
}
