// Copies of the error-reporting code in two separate DLLs must interoperate.
#include "category_dll.hpp"

#include <velto/exception/exception.hpp>
#include <velto/system/system_error.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace velto::system;

TEST(TwoModules, BuiltInCategoriesAreDistinctObjectsThatCompareEqual)
{
    // Each module has its own category objects, at addresses that differ from each other and from
    // this program's.
    ASSERT_NE(test_a_system(), test_b_system());
    ASSERT_NE(test_a_system(), &system_category());
    // Built-in categories compare equal across modules even though their addresses differ, while
    // system and generic never compare equal.
    EXPECT_TRUE(*test_a_system() == *test_b_system());
    EXPECT_TRUE(*test_a_system() == system_category());
    EXPECT_TRUE(*test_b_generic() == generic_category());
    EXPECT_FALSE(*test_a_system() == *test_b_generic());

    error_code from_a(5, *test_a_system());
    EXPECT_EQ(from_a, error_code(5, system_category()));
    EXPECT_TRUE(from_a.equals(5, *test_b_system()));
    // The default condition of system value 5 is expected to be generic value 13, compared here
    // against module B's generic category.
    EXPECT_EQ(from_a.default_error_condition(), error_condition(13, *test_b_generic()));
}

TEST(TwoModules, UserCategoriesCompareByIdentity)
{
    // A user category compares equal only to itself, so equal values in the two modules' user
    // categories are different codes.
    EXPECT_TRUE(*test_a_user() == *test_a_user());
    EXPECT_FALSE(*test_a_user() == *test_b_user());
    EXPECT_FALSE(error_code(1, *test_a_user()) == error_code(1, *test_b_user()));
}

TEST(TwoModules, ExceptionThrownInADllIsCaughtByEveryType)
{
    // The argument only picks the handler's type through decltype; its value is never used.
    auto what_of = [](auto caught) {
        try {
            test_a_throw(6);
        } catch (const decltype(caught)& e) {
            return std::string(e.what());
        }
        return std::string("not caught");
    };
    std::string text = what_of(system_error(0, system_category(), ""));
    // The module's prefix "test_dll: " starts the text, and every base type yields the same text.
    EXPECT_EQ(text.rfind("test_dll: ", 0), 0u) << text;
    EXPECT_EQ(what_of(std::runtime_error("")), text);
    EXPECT_EQ(what_of(std::exception()), text);

    try {
        test_b_throw(6);
    } catch (const system_error& e) {
        EXPECT_EQ(e.code().value(), 6);
        EXPECT_TRUE(e.code().category() == system_category());
    }
    EXPECT_THROW(test_a_throw(6), velto::exception);
    EXPECT_THROW(test_a_throw(6), velto::exception_detail::clone_base);
    EXPECT_THROW(test_a_throw(6), velto::wrapexcept<system_error>);
}
