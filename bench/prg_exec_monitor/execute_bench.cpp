// Overhead of execute on an empty function, against a plain call and a call in try/catch.
#include <bench/harness.hpp>
#include <velto/prg_exec_monitor/execution_monitor.hpp>

#include <windows.h>

#include <stdexcept>

namespace {

__attribute__((noinline)) int empty()
{
    return 0;
}

} // namespace

int main()
{
    // A run-time that validates parameters, as most processes have one (Wine loads it into every
    // process): its handler is swapped in and out on every call. Loaded before the table, whose rows
    // run interleaved.
    LoadLibraryA("ucrtbase.dll");

    const velto::function<int()> f = &empty;
    velto::execution_monitor monitor;
    velto::execution_monitor without_system_errors;
    without_system_errors.catch_system_errors = false;
    velto::execution_monitor with_limit;
    with_limit.timeout = 60'000'000;

    bench::table t("execute on an empty function (ns per call)");
    t.add("plain call through velto::function (baseline)", [&] { bench::keep(f()); });
    t.add("call in try/catch", [&] {
        int r = -1;
        try {
            r = f();
        } catch (const std::exception&) {
            r = -2;
        } catch (...) {
            r = -3;
        }
        bench::keep(r);
    });
    t.add("execute", [&] { bench::keep(monitor.execute(f)); });
    t.add("execute, catch_system_errors false", [&] { bench::keep(without_system_errors.execute(f)); });
    t.add("execute with a time limit", [&] { bench::keep(with_limit.execute(f)); });
    t.print();
}
