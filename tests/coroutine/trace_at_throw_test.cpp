// The trace recorded at a throw outlives the coroutines that the exception destroys on its way: their
// clean-up unwinds their stacks with an exception of the library's own, which is no throw of the
// program's and must not replace the record of the exception in flight.
#include <velto/coroutine/asymmetric_coroutine.hpp>
#include <velto/stacktrace/stacktrace.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using ints = velto::coroutines::asymmetric_coroutine<int>;

[[gnu::noinline]] void fail()
{
    throw std::runtime_error("gave up");
}

TEST(trace_at_throw, survives_the_unwinding_of_a_suspended_coroutine)
{
    std::size_t with_coroutine = 0;
    try {
        ints::pull_type suspended([](ints::push_type& yield) {
            yield(1);
            yield(2);
        });
        ints::push_type waiting([](ints::pull_type& in) {
            for (int n : in)
                static_cast<void>(n);
        });
        fail();
    } catch (const std::runtime_error&) {
        with_coroutine = velto::stacktrace::trace::from_current_exception().size();
    }
    std::size_t without = 0;
    try {
        fail();
    } catch (const std::runtime_error&) {
        without = velto::stacktrace::trace::from_current_exception().size();
    }
    EXPECT_NE(without, 0u);
    EXPECT_EQ(with_coroutine, without);
}

} // namespace
