// A fault in a coroutine run under the execution monitor gets the report it would get outside one.
#include "counting_allocator.hpp"

#include <tests/support/fp_control.hpp>

#include <velto/coroutine/asymmetric_coroutine.hpp>
#include <velto/prg_exec_monitor/execution_monitor.hpp>
#include <velto/prg_exec_monitor/fpe.hpp>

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

std::string report_of(int (*f)(), unsigned detect_fp_exceptions = 0,
                      velto::execution_exception::error_code code = velto::execution_exception::os_fatal_error)
{
    velto::execution_monitor monitor;
    monitor.detect_fp_exceptions = detect_fp_exceptions;
    try {
        monitor.execute(f);
    } catch (const velto::execution_exception& e) {
        EXPECT_EQ(e.code(), code);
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

// The report names the exception: a 32-bit process gets every SSE trap as one "multiple traps"
// code, which only the MXCSR of the fault explains, and the switch back to the resumer restores the
// resumer's MXCSR.
volatile double zero = 0.0;

__attribute__((target("sse2"), noipa)) void sse_divide_by_zero()
{
    double x = 1.0;
    double y = zero;
    __asm__ volatile("divsd %1, %0" : "+x"(x) : "x"(y));
}

TEST(monitored_coroutine, an_sse_trap_in_a_coroutine_is_reported_by_its_exception)
{
    if (velto::test::sse_traps_are_emulated_away())
        GTEST_SKIP() << "this processor raises no SSE floating-point exceptions";
    // The coroutine starts with the floating-point settings of the code that makes it.
    EXPECT_EQ(report_of(
                  [] {
                      ints::pull_type c([](ints::push_type&) { sse_divide_by_zero(); });
                      return 0;
                  },
                  velto::fpe::divide_by_zero, velto::execution_exception::os_error),
              "floating point divide by zero");
}

// The monitor abandons the frames of the monitored call, the coroutine's owner among them: the
// coroutine's stack must be freed all the same, or every fault costs a stack.
TEST(monitored_coroutine, a_fault_frees_the_stack_of_the_coroutine_it_ended)
{
    using velto::test::counting_allocator;
    counting_allocator::live = 0;
    for (int i = 0; i < 3; ++i) {
        report_of([] {
            ints::pull_type c([](ints::push_type&) { *null_plus_16 = 1; }, counting_allocator());
            return 0;
        });
        EXPECT_EQ(counting_allocator::live, 0) << i;
        report_of([] {
            ints::pull_type c([](ints::push_type& yield) {
                yield(1);
                *null_plus_16 = 1;
            }, counting_allocator());
            c();
            return 0;
        });
        EXPECT_EQ(counting_allocator::live, 0) << i;
    }
}

} // namespace
