/*
 * Tests stack_traits' fixed sizes, compares its page size with the value Windows reports on
 * several threads, and checks that assignment of stack_traits and stack_context returns the
 * assigned object. A default stack_context starts with size 0 and a null sp, and both copy and
 * move assignment carry over both fields.
 */
#include <velto/context/stack_context.hpp>
#include <velto/context/stack_traits.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

namespace {

using velto::context::stack_context;
using velto::context::stack_traits;

TEST(context_stack_traits, sizes)
{
    EXPECT_TRUE(stack_traits::is_unbounded());
    EXPECT_EQ(stack_traits::default_size(), 131072u);
    EXPECT_EQ(stack_traits::minimum_size(), 4096u);
    EXPECT_GE(stack_traits::default_size(), stack_traits::minimum_size());
}

TEST(context_stack_traits, page_size_is_the_systems_on_every_call_and_thread)
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // Eight threads each call page_size once, and every result must equal GetSystemInfo's
    // dwPageSize; the last check pins that value to 4096.
    std::vector<std::size_t> seen(8);
    std::vector<std::thread> threads;
    for (auto& s : seen)
        threads.emplace_back([&s] { s = stack_traits::page_size(); });
    for (auto& t : threads)
        t.join();
    for (auto s : seen)
        EXPECT_EQ(s, info.dwPageSize);
    EXPECT_EQ(stack_traits::page_size(), 4096u);
}

TEST(context_stack_traits, assignments_return_the_object)
{
    stack_traits a, b;
    EXPECT_EQ(&(a = b), &a);
    EXPECT_EQ(&(a = std::move(b)), &a);
}

TEST(context_stack_context, default_is_zero_and_assignment_copies_both_fields)
{
    stack_context a;
    EXPECT_EQ(a.size, 0u);
    EXPECT_EQ(a.sp, nullptr);
    stack_context b;
    b.size = 4096;
    b.sp = &b;
    EXPECT_EQ(&(a = b), &a);
    EXPECT_EQ(a.size, 4096u);
    EXPECT_EQ(a.sp, &b);
    stack_context c;
    // Moving copies both fields, so c ends with b's size and b's own address as sp.
    EXPECT_EQ(&(c = std::move(b)), &c);
    EXPECT_EQ(c.size, 4096u);
    EXPECT_EQ(c.sp, &b);
}

} // namespace
