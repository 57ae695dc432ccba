/*
 * Checks that a debug build stops in maximum_size with the is_unbounded assertion.
 */
#include <velto/context/stack_traits.hpp>

#include <gtest/gtest.h>

TEST(context_debug_checks, maximum_size_asserts_that_stacks_are_bounded)
{
    EXPECT_DEATH(velto::context::stack_traits::maximum_size(),
                 "! is_unbounded\\(\\).*libs/context/src/windows/stack_traits");
}
