/*
 * Checks the exact maximum stack size stack_traits reports.
 */
#include <velto/coroutine/stack_traits.hpp>

#include <gtest/gtest.h>

TEST(coroutine_release, maximum_size_is_1_gib_without_a_check)
{
    EXPECT_EQ(velto::coroutines::stack_traits::maximum_size(), 1073741824u);
}
