// A program whose main function runs under the execution monitor and fails on purpose, deep in a
// call chain, to show the crash report with the stack of the failure:
//
//   crash_report null        writes through a null pointer in leaf()
//   crash_report divide      divides an integer by zero in leaf()
//   crash_report throw       throws std::runtime_error from leaf()
//   crash_report coroutine   writes through a null pointer in leaf(), called from a coroutine that
//                            middle() resumes
//
// prg_exec_monitor_main prints the report on standard output, the verdict on standard error, and
// after it the stack of the failure, named, because the program links a stack-trace back end that
// names frames (velto_stacktrace_windbg) and the one that records traces at throw.
#include <velto/coroutine/asymmetric_coroutine.hpp>
#include <velto/prg_exec_monitor/prg_exec_monitor_main.hpp>

#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

// Volatile, so that the compiler leaves the faulting operations in.
int* volatile null_pointer = nullptr;
volatile int zero = 0;

[[gnu::noinline]] int leaf(const std::string& mode)
{
    if (mode == "divide")
        return 7 / zero;
    if (mode == "throw")
        throw std::runtime_error("leaf gave up");
    *null_pointer = 1;
    return 0;
}

[[gnu::noinline]] int middle(const std::string& mode)
{
    if (mode != "coroutine")
        return leaf(mode) + 1;
    using coroutine = velto::coroutines::asymmetric_coroutine<int>;
    coroutine::pull_type values([](coroutine::push_type& yield) { yield(leaf("null")); });
    return values.get();
}

[[gnu::noinline]] int outer(const std::string& mode)
{
    return middle(mode) + 1;
}

int cpp_main(int argc, char* argv[])
{
    if (argc < 2) {
        std::cout << "usage: crash_report null | divide | throw | coroutine\n";
        return 2;
    }
    return outer(argv[1]);
}

} // namespace

int main(int argc, char* argv[])
{
    return velto::prg_exec_monitor_main(&cpp_main, argc, argv);
}
