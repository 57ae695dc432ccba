/*
 * Checks that stack_traits::maximum_size() reports exactly 1 GiB, 1073741824 bytes.
 */
#include <velto/context/stack_traits.hpp>

#include <gtest/gtest.h>

TEST(context_release, maximum_size_is_1_gib_without_a_check)
{
    EXPECT_EQ(velto::context::stack_traits::maximum_size(), 1073741824u);
}
