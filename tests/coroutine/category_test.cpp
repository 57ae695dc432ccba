/*
 * Checks coroutine_category: its name, that every call yields one object with id 0 that compares
 * unequal to the generic category, the message text for valid and out-of-range values, messages
 * written into a caller's buffer, and error codes made with make_error_code.
 */
#include <velto/coroutine/exceptions.hpp>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using velto::coroutines::coroutine_category;
using velto::coroutines::coroutine_errc;

TEST(coroutine_category, name_and_identity)
{
    EXPECT_STREQ(coroutine_category().name(), "coroutine");
    // Comparing addresses requires every call to return the very same category object.
    EXPECT_EQ(&coroutine_category(), &coroutine_category());
    EXPECT_EQ(coroutine_category().id(), 0u);
    EXPECT_TRUE(coroutine_category() == coroutine_category());
    EXPECT_FALSE(coroutine_category() == velto::system::generic_category());
    EXPECT_FALSE(velto::system::generic_category() == coroutine_category());
}

TEST(coroutine_category, messages)
{
    // Only value 1 has its own message; 0, 2 and -1 all fall back to the same text, which ends in
    // a newline.
    const struct {
        int ev;
        const char* text;
    } cases[] = {
        {1, "Operation not permitted because coroutine has no valid result."},
        {0, "unspecified coroutine_errc value\n"},
        {2, "unspecified coroutine_errc value\n"},
        {-1, "unspecified coroutine_errc value\n"},
    };
    for (auto c : cases)
        EXPECT_EQ(coroutine_category().message(c.ev), c.text) << c.ev;
}

TEST(coroutine_category, buffer_messages_are_cut_to_the_buffer)
{
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    // A length of 10 leaves room for 9 characters and the terminator, giving "Operation", and the
    // call returns the buffer it was given.
    EXPECT_EQ(coroutine_category().message(1, buffer, 10), buffer);
    EXPECT_STREQ(buffer, "Operation");

    std::memset(buffer, 'x', sizeof buffer);
    coroutine_category().message(1, buffer, 0);
    EXPECT_EQ(buffer[0], 'x') << "length 0 leaves the buffer untouched";
    coroutine_category().message(1, buffer, 1);
    // A length of 1 holds only the terminator.
    EXPECT_EQ(buffer[0], '\0');
    coroutine_category().message(7, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "unspecified coroutine_errc value\n");
}

TEST(coroutine_category, error_codes_of_the_category)
{
    velto::system::error_code ec = make_error_code(coroutine_errc::no_valid_result);
    EXPECT_EQ(ec.value(), 1);
    EXPECT_EQ(&ec.category(), &coroutine_category());
    EXPECT_TRUE(ec.failed());
    EXPECT_EQ(ec.message(), "Operation not permitted because coroutine has no valid result.");
    // to_string joins the category name and the value with a colon.
    EXPECT_EQ(ec.to_string(), "coroutine:1");
    EXPECT_FALSE(velto::system::error_code(0, coroutine_category()).failed());
}

} // namespace
