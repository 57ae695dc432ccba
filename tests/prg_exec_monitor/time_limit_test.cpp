// The time limit: a waitable timer per call, tested once when the function returns.
#include "report.hpp"

#include <tests/support/import_patch.hpp>
#include <velto/prg_exec_monitor/execution_monitor.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>

namespace {

using velto::execution_exception;
using velto::execution_monitor;
using velto::test::import_patch;
using velto::test::report_of;

// Handle of the loaded monitor library, whose import table each import_patch below rewrites.
HMODULE monitor_dll()
{
    return GetModuleHandleW(L"velto_prg_exec_monitor.dll");
}

// Sleeps 50 ms, which is fifty times the 1000 µs limit used below, so that limit expires long
// before the return.
int sleep_then_3()
{
    Sleep(50);
    return 3;
}

TEST(TimeLimit, ExpiredLimitIsReportedWhenTheFunctionReturns)
{
    execution_monitor monitor;
    // The limit is in microseconds, so 1000 is 1 ms against a 50 ms sleep. The function still runs
    // to its end, and only then is the expiry turned into a timeout report.
    monitor.timeout = 1000;
    auto r = report_of(monitor, &sleep_then_3);
    EXPECT_EQ(r.code, execution_exception::timeout_error);
    EXPECT_EQ(r.message, "timeout while executing function");

    // Zero means no limit: the same 50 ms call now returns its value.
    monitor.timeout = 0;
    EXPECT_EQ(monitor.execute(&sleep_then_3), 3);
    // Ample: the result comes back.
    monitor.timeout = 30'000'000;
    EXPECT_EQ(monitor.execute(&sleep_then_3), 3);
}

// Global, so each test that reads it resets it first.
int timers_created = 0;
// Counts each request and forwards it to the real call, so the monitor still gets a working timer.
HANDLE WINAPI counting_create(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, LPCSTR name)
{
    ++timers_created;
    return CreateWaitableTimerA(attributes, manual_reset, name);
}

TEST(TimeLimit, TimerOnlyForANonZeroLimit)
{
    import_patch patch(monitor_dll(), "kernel32.dll", "CreateWaitableTimerA", &counting_create);
    execution_monitor monitor;
    timers_created = 0;
    // At the default limit no timer is created. At 30 s exactly one is created for the call.
    EXPECT_EQ(monitor.execute([] { return 1; }), 1);
    EXPECT_EQ(timers_created, 0);
    monitor.timeout = 30'000'000;
    EXPECT_EQ(monitor.execute([] { return 1; }), 1);
    EXPECT_EQ(timers_created, 1);
}

// Fails the way the real call can: null with a last error set.
HANDLE WINAPI failing_create(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

BOOL WINAPI failing_set(HANDLE, const LARGE_INTEGER*, LONG, PTIMERAPCROUTINE, LPVOID, BOOL)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

TEST(TimeLimit, ATimerThatCannotBeMadeOrStartedRemovesTheLimit)
{
    execution_monitor monitor;
    monitor.timeout = 1000;
    {
        import_patch patch(monitor_dll(), "kernel32.dll", "CreateWaitableTimerA", &failing_create);
        // Without a timer the 1 ms limit is dropped, so the 50 ms call returns 3 instead of a
        // timeout.
        EXPECT_EQ(monitor.execute(&sleep_then_3), 3);
    }
    {
        import_patch patch(monitor_dll(), "kernel32.dll", "SetWaitableTimer", &failing_set);
        EXPECT_EQ(monitor.execute(&sleep_then_3), 3);
    }
}

// Busy for at least the given time by the performance counter (a sleep ends on the coarse tick).
void spin_for(std::int64_t microseconds)
{
    // The loop compares ticks × 1,000,000 with microseconds × frequency, so no division is needed.
    // At 10,000,000 ticks per second and 2000 µs, it stops once 20,000 ticks have passed.
    LARGE_INTEGER frequency;
    LARGE_INTEGER start;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    do
        QueryPerformanceCounter(&now);
    while ((now.QuadPart - start.QuadPart) * 1'000'000 < microseconds * frequency.QuadPart);
}

TEST(TimeLimit, LimitsShorterThanTheTimerTickAreReported)
{
    // Each row runs at least twice its limit (1000 µs for 2000, 100 µs for 500), so every try must
    // be reported as a timeout.
    struct row {
        std::uint32_t limit;
        std::int64_t runs;
    };
    for (row r : {row{1000, 2000}, row{100, 500}}) {
        execution_monitor monitor;
        monitor.timeout = r.limit;
        for (int i = 0; i < 20; ++i) {
            auto report = report_of(monitor, [&] {
                spin_for(r.runs);
                return 3;
            });
            ASSERT_EQ(report.code, execution_exception::timeout_error) << r.limit << " us, try " << i;
        }
    }
}

TEST(TimeLimit, CallsWithinTheLimitReturn)
{
    execution_monitor monitor;
    // 2 s against a 100 µs spin: twenty tries must all return 3.
    monitor.timeout = 2'000'000;
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(monitor.execute([] {
            spin_for(100);
            return 3;
        }),
                  3);
}

} // namespace
