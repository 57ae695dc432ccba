#include <velto/coroutine/stack_traits.hpp>

#include <gtest/gtest.h>

TEST(coroutine_debug_checks, maximum_size_asserts_that_stacks_are_bounded)
{
    EXPECT_DEATH(velto::coroutines::stack_traits::maximum_size(),
                 "! is_unbounded\\(\\).*libs/coroutine/src/windows/stack_traits");
}
