// A fault in a coroutine run under the execution monitor gets the report it would get outside one.
#include <velto/coroutine/asymmetric_coroutine.hpp>
#include <velto/prg_exec_monitor/execution_monitor.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using ints = velto::coroutines::asymmetric_coroutine<int>;

volatile int* volatile null_plus_16 = reinterpret_cast<int*>(0x10);
volatile bool deeper = true;

__attribute__((noinline)) int recurse(volatile int* depth)
{
    volatile char frame[32] = {};
    ++*depth;
    return (deeper ? recurse(depth) : 0) + frame[0];
}

std::string report_of(int (*f)())
{
    velto::execution_monitor monitor;
    try {
        monitor.execute(f);
    } catch (const velto::execution_exception& e) {
        EXPECT_EQ(e.code(), velto::execution_exception::os_fatal_error);
        return std::string(e.what().begin(), e.what().end());
    }
    return "no report";
}

TEST(monitored_coroutine, a_null_write_in_a_coroutine_is_reported_with_its_address)
{
    const std::string report = report_of([] {
        ints::pull_type c([](ints::push_type&) { *null_plus_16 = 1; });
        return 0;
    });
    EXPECT_EQ(report.rfind("memory access violation occurred at address 0x10, while attempting to", 0), 0u)
        << report;
}

TEST(monitored_coroutine, an_overflow_of_a_coroutines_stack_is_reported_every_time)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(report_of([] {
                      ints::pull_type c([](ints::push_type& yield) {
                          yield(1);
                          volatile int depth = 0;
                          recurse(&depth);
                      });
                      c();
                      return 0;
                  }),
                  "stack overflow")
            << i;
}

} // namespace
