// A test DLL with its own copy of the error-reporting code (built twice, as side a and side b).
#ifndef VELTO_TESTS_SYSTEM_CATEGORY_DLL_HPP
#define VELTO_TESTS_SYSTEM_CATEGORY_DLL_HPP

#include <velto/system/error_code.hpp>

#define TEST_CATEGORY_DECLARE(side)                                                                      \
    extern "C" __declspec(dllimport) const velto::system::error_category* test_##side##_system();        \
    extern "C" __declspec(dllimport) const velto::system::error_category* test_##side##_generic();       \
    extern "C" __declspec(dllimport) const velto::system::error_category* test_##side##_user();          \
    extern "C" __declspec(dllimport) void test_##side##_throw(int value);

TEST_CATEGORY_DECLARE(a)
TEST_CATEGORY_DECLARE(b)

#endif // VELTO_TESTS_SYSTEM_CATEGORY_DLL_HPP
