/*
 * Death tests that need a build with assertions: each expects the process to die with a matching
 * assertion message.
 */
#include <velto/coroutine/asymmetric_coroutine.hpp>
#include <velto/coroutine/stack_traits.hpp>

#include <gtest/gtest.h>

TEST(coroutine_debug_checks, maximum_size_asserts_that_stacks_are_bounded)
{
    // The pattern matches the failed assertion's expression and the stack_traits source path in
    // the abort message.
    EXPECT_DEATH(velto::coroutines::stack_traits::maximum_size(),
                 "! is_unbounded\\(\\).*libs/coroutine/src/windows/stack_traits");
}

// The check costs a release build nothing; a build with assertions keeps it.
TEST(coroutine_debug_checks, a_coroutine_that_resumes_itself_asserts)
{
    using coro = velto::coroutines::asymmetric_coroutine<int>;
    EXPECT_DEATH(
        {
            coro::pull_type* self = nullptr;
            coro::pull_type c([&self](coro::push_type& yield) {
                // The constructor stops at this yield; the c() call below resumes the body, which
                // then tries to resume c from inside c.
                yield(1);
                (*self)();
            });
            self = &c;
            c();
        },
        "a coroutine cannot resume itself");
}
