/*
 * Exercises asymmetric_coroutine's pull and push types over stacks from counting_allocator, whose
 * static live counter the fixture zeroes before each test and requires back at zero afterwards, so
 * every test also checks that each stack it took was freed. The tests cover values passed each
 * way, exceptions escaping the body, unwinding an unfinished body on destruction, errors from
 * using a finished coroutine, resumption from another thread, and moves. A pull_type runs its body
 * to the first yield inside its constructor, while a push_type starts its body only on the first
 * value pushed.
 */
#include "counting_allocator.hpp"

#include <velto/coroutine/asymmetric_coroutine.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using velto::coroutines::coroutine_errc;
using velto::coroutines::coroutine_error;
using velto::test::counting_allocator;
using ints = velto::coroutines::asymmetric_coroutine<int>;
using strings = velto::coroutines::asymmetric_coroutine<std::string>;

// s.sp is the top of a downward-growing stack, so an address belongs to it when it lies in [sp -
// size, sp); with sp 0x10000 and size 0x4000 that is 0xC000 through 0xFFFF.
bool on_stack(const void* p, const velto::coroutines::stack_context& s)
{
    auto a = reinterpret_cast<std::uintptr_t>(p);
    auto top = reinterpret_cast<std::uintptr_t>(s.sp);
    return a < top && a >= top - s.size;
}

class asymmetric_coroutine : public ::testing::Test {
protected:
    void SetUp() override { counting_allocator::live = 0; }
    void TearDown() override { EXPECT_EQ(counting_allocator::live, 0) << "a stack was not freed"; }
};

TEST_F(asymmetric_coroutine, pull_type_takes_the_values_the_body_yields_on_its_own_stack)
{
    bool on_own_stack = false;
    std::vector<int> got;
    {
        ints::pull_type fib(
            [&](ints::push_type& yield) {
                int local = 0;
                on_own_stack = on_stack(&local, counting_allocator::last);
                int a = 0, b = 1;
                for (int i = 0; i < 10; ++i) {
                    yield(a);
                    // std::exchange stores a + b into b and returns the old b into a: (0,1)
                    // becomes (1,1), then (1,2), then (2,3).
                    a = std::exchange(b, a + b);
                }
            },
            counting_allocator{});
        EXPECT_EQ(counting_allocator::live, 1);
        // The range-for draws values until the body returns; the coroutine then tests false, but
        // its stack is freed only when fib is destroyed at the closing brace.
        for (int v : fib)
            got.push_back(v);
        EXPECT_FALSE(fib);
        EXPECT_EQ(counting_allocator::live, 1) << "the stack lives as long as its owner";
    }
    EXPECT_TRUE(on_own_stack);
    EXPECT_EQ(got, (std::vector<int>{0, 1, 1, 2, 3, 5, 8, 13, 21, 34}));
}

TEST_F(asymmetric_coroutine, push_type_hands_values_to_the_body_which_starts_with_the_first)
{
    std::vector<std::string> got;
    bool started = false;
    strings::push_type sink(
        [&](strings::pull_type& in) {
            started = true;
            for (auto& s : in)
                got.push_back(s + "!");
        },
        counting_allocator{});
    // Constructing a push_type does not run the body; the first sink call starts it with "ping" as
    // its first value.
    EXPECT_FALSE(started);
    EXPECT_TRUE(sink);
    sink("ping");
    std::string moved = "pong";
    sink(std::move(moved));
    std::vector<std::string> more{"a", "b"};
    // sink.begin() acts as an output iterator, so std::copy pushes each element just as a call to
    // sink would.
    std::copy(more.begin(), more.end(), sink.begin());
    EXPECT_EQ(got, (std::vector<std::string>{"ping!", "pong!", "a!", "b!"}));
}

TEST_F(asymmetric_coroutine, values_go_both_ways_between_two_coroutines)
{
    // A pull coroutine pushing every value it is given into a push coroutine, which answers through
    // shared state: each side sees the other's values in order.
    std::vector<int> answers;
    ints::push_type doubler(
        [&](ints::pull_type& in) {
            for (int v : in)
                answers.push_back(2 * v);
        },
        counting_allocator{});
    // This constructor already runs the body to its first yield, calling doubler(1), so answers
    // holds 2 before the range below is built.
    ints::pull_type source(
        [&](ints::push_type& yield) {
            for (int i = 1; i <= 3; ++i) {
                doubler(i);
                // answers.back() is the value doubler has just appended for i, giving 2, 4 and 6
                // in turn.
                yield(answers.back());
            }
        },
        counting_allocator{});
    std::vector<int> seen(source.begin(), source.end());
    EXPECT_EQ(seen, (std::vector<int>{2, 4, 6}));
}

TEST_F(asymmetric_coroutine, an_exception_escaping_the_body_reaches_the_resumer_and_ends_the_coroutine)
{
    // Before the first value: from the constructor, and the stack is freed.
    EXPECT_THROW(ints::pull_type([](ints::push_type&) { throw std::runtime_error("early"); }, counting_allocator{}),
                 std::runtime_error);
    // Even though the constructor threw, the stack it allocated has been freed.
    EXPECT_EQ(counting_allocator::live, 0);

    ints::pull_type late(
        [](ints::push_type& yield) {
            yield(1);
            throw std::runtime_error("late");
        },
        counting_allocator{});
    EXPECT_EQ(late.get(), 1);
    try {
        // Resuming after yield(1) runs into the throw, and the "late" exception leaves this call
        // unchanged; afterwards the coroutine tests false.
        late();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "late");
    }
    EXPECT_FALSE(late);

    ints::push_type sink(
        [](ints::pull_type& in) {
            for (int v : in)
                if (v == 2)
                    throw std::invalid_argument("two");
        },
        counting_allocator{});
    sink(1);
    // The body throws on receiving 2, the exception reaches this caller, and the push_type is
    // finished afterwards.
    EXPECT_THROW(sink(2), std::invalid_argument);
    EXPECT_FALSE(sink);
}

TEST_F(asymmetric_coroutine, destroying_an_unfinished_coroutine_unwinds_its_stack_and_frees_it)
{
    // Each guard's destructor counts one body whose stack was unwound, so the count shows which
    // bodies were torn down.
    auto destroyed = std::make_shared<int>(0);
    struct guard {
        std::shared_ptr<int> n;
        ~guard() { ++*n; }
    };
    {
        ints::pull_type source(
            [destroyed](ints::push_type& yield) {
                guard g{destroyed};
                for (int i = 0;; ++i)
                    yield(i);
            },
            counting_allocator{});
        // The constructor yielded 0; this resume moves the body on to yield 1, where it is left
        // suspended.
        source();
        EXPECT_EQ(source.get(), 1);
    }
    EXPECT_EQ(*destroyed, 1);
    EXPECT_EQ(counting_allocator::live, 0);
    {
        ints::push_type sink(
            [destroyed](ints::pull_type& in) {
                guard g{destroyed};
                for (int v : in)
                    (void)v;
            },
            counting_allocator{});
        // The body is now suspended waiting for its next value, and leaving the scope must unwind
        // it.
        sink(1);
    }
    EXPECT_EQ(*destroyed, 2);
    {
        // A body that swallows the unwinding and waits again is resumed until it finishes.
        ints::push_type stubborn(
            [destroyed](ints::pull_type& in) {
                guard g{destroyed};
                for (int tries = 0; tries < 3; ++tries) {
                    try {
                        // During destruction each in() throws; this body swallows it and waits
                        // again, so it is resumed on each of three tries before returning and
                        // destroying its guard once.
                        in();
                    } catch (...) {
                    }
                }
            },
            counting_allocator{});
        stubborn(1);
    }
    EXPECT_EQ(*destroyed, 3);
    {
        // Never started: nothing to unwind, the body never runs.
        ints::push_type idle([destroyed](ints::pull_type&) { ++*destroyed; }, counting_allocator{});
    }
    EXPECT_EQ(*destroyed, 3);
}

TEST_F(asymmetric_coroutine, using_a_finished_coroutine_throws_coroutine_error)
{
    // The body returns without yielding, so the coroutine is already finished when construction
    // ends.
    ints::pull_type empty([](ints::push_type&) {}, counting_allocator{});
    EXPECT_FALSE(empty);
    try {
        empty.get();
        ADD_FAILURE() << "no exception";
    } catch (const coroutine_error& e) {
        EXPECT_EQ(e.code(), make_error_code(coroutine_errc::no_valid_result));
        EXPECT_NE(std::string(e.what()).find("Operation not permitted because coroutine has no valid result."),
                  std::string::npos)
            << e.what();
    }
    // The test requires the same error to be catchable both as velto::system::system_error and as
    // velto::exception.
    EXPECT_THROW(empty(), velto::system::system_error);
    EXPECT_THROW(empty(), velto::exception);

    ints::push_type done([](ints::pull_type&) {}, counting_allocator{});
    done(1);
    EXPECT_FALSE(done);
    EXPECT_THROW(done(2), coroutine_error);
}

TEST_F(asymmetric_coroutine, a_coroutine_resumes_on_whichever_thread_resumes_it)
{
    std::vector<DWORD> body_threads;
    // The constructor records this thread for i = 0, the other thread's resume records its own id
    // for i = 1, and the final resume here records this thread again for i = 2.
    ints::pull_type source(
        [&](ints::push_type& yield) {
            for (int i = 0; i < 3; ++i) {
                body_threads.push_back(GetCurrentThreadId());
                yield(i);
            }
        },
        counting_allocator{});
    DWORD other = 0;
    // Joining before the next resume keeps the coroutine from ever being resumed by two threads at
    // once.
    std::thread([&] {
        other = GetCurrentThreadId();
        source();
    }).join();
    source();
    ASSERT_EQ(body_threads.size(), 3u);
    EXPECT_EQ(body_threads[0], GetCurrentThreadId());
    EXPECT_EQ(body_threads[1], other);
    EXPECT_EQ(body_threads[2], GetCurrentThreadId());
}

TEST_F(asymmetric_coroutine, moving_transfers_the_coroutine_and_assignment_ends_the_old_one)
{
    ints::pull_type a([](ints::push_type& yield) { yield(1); yield(2); }, counting_allocator{});
    ints::pull_type b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), 1);
    ints::pull_type c([](ints::push_type& yield) { yield(7); }, counting_allocator{});
    EXPECT_EQ(counting_allocator::live, 2);
    // Move-assigning destroys c's unfinished coroutine and frees its stack, dropping live from 2
    // to 1, and c continues where b was.
    c = std::move(b);
    EXPECT_EQ(counting_allocator::live, 1);
    EXPECT_EQ(c.get(), 1);
    c();
    EXPECT_EQ(c.get(), 2);
}

} // namespace
