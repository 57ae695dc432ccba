// The checks of platform_long_double.cpp, which is compiled to the platform's long double convention.
#ifndef VELTO_TESTS_MATH_PLATFORM_LONG_DOUBLE_HPP
#define VELTO_TESTS_MATH_PLATFORM_LONG_DOUBLE_HPP

#include <string>

namespace math_test {

// One line per mismatch; empty when every long double export agrees with the double one.
std::string platform_long_double_mismatches();

} // namespace math_test

#endif // VELTO_TESTS_MATH_PLATFORM_LONG_DOUBLE_HPP
