/*
 * Checks fpclassify and the classification predicates for float, double and velto_long_double
 * against a table of zeros, subnormals, normals, infinities and NaNs of both signs, and that none
 * of them writes errno. A second test feeds long double values that fit only the 80-bit format,
 * showing they are classified after rounding to binary64.
 */
#include "libraries.hpp"

#include <limits>

namespace math_test {
namespace {

namespace tr1 = velto::math::tr1;

// Expected fpclassify results; they are compared by value, so they must match the codes the
// library returns.
constexpr int zero = 0, subnormal = -2, normal = -1, infinite = 1, not_a_number = 2;

template <class T>
class classification : public ::testing::Test {};
using floating_types = ::testing::Types<float, double, velto_long_double>;
TYPED_TEST_SUITE(classification, floating_types);

template <class T>
T negative_nan()
{
    // Negating a quiet NaN sets its sign bit, giving a NaN whose signbit is true.
    return -std::numeric_limits<T>::quiet_NaN();
}

TYPED_TEST(classification, codes_and_predicates_by_bit_pattern)
{
    using T = TypeParam;
    using limits = std::numeric_limits<T>;
    struct row {
        T x;
        int code;
        bool sign;
    };
    const row rows[] = {
        {T(0), zero, false},
        {-T(0), zero, true},
        {limits::denorm_min(), subnormal, false},
        {-limits::denorm_min(), subnormal, true},
        {limits::min(), normal, false},
        {T(1), normal, false},
        {-limits::max(), normal, true},
        {limits::infinity(), infinite, false},
        {-limits::infinity(), infinite, true},
        {limits::quiet_NaN(), not_a_number, false},
        {negative_nan<T>(), not_a_number, true},
        {limits::signaling_NaN(), not_a_number, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "x = " << testing::PrintToString(r.x) << ", sign " << r.sign);
        // errno is set to a marker before each row, so the check at the end of the row catches any
        // write by these calls.
        errno = errno_untouched;
        EXPECT_EQ(tr1::fpclassify(r.x), r.code);
        EXPECT_EQ(tr1::isnan(r.x), r.code == not_a_number);
        EXPECT_EQ(tr1::isinf(r.x), r.code == infinite);
        EXPECT_EQ(tr1::isfinite(r.x), r.code == zero || r.code == subnormal || r.code == normal);
        EXPECT_EQ(tr1::isnormal(r.x), r.code == normal);
        EXPECT_EQ(tr1::signbit(r.x), r.sign);
        EXPECT_EQ(errno, errno_untouched);
    }
}

// This program's long double is GCC's 80-bit format, the library's the platform's binary64: the header
// rounds the value to binary64 first, as a call of an l function does, and the library classifies
// that. (platform_long_double.cpp checks callers whose long double is binary64.)
TEST(classification_long_double, the_value_is_rounded_to_the_platform_format_first)
{
    // 1e400 is finite in the 80-bit format but overflows binary64, so it classifies as infinite.
    EXPECT_EQ(tr1::fpclassify(1e400L), infinite);
    EXPECT_TRUE(tr1::isinf(1e400L));
    EXPECT_FALSE(tr1::isfinite(-1e400L));
    EXPECT_TRUE(tr1::signbit(-1e400L));
    // 1e-400 underflows binary64 to zero, while 1e-310 lies below its smallest normal, about
    // 2.2e-308, and becomes subnormal.
    EXPECT_EQ(tr1::fpclassify(1e-400L), zero);
    EXPECT_EQ(tr1::fpclassify(1e-310L), subnormal);
    EXPECT_FALSE(tr1::isnormal(1e-310L));
    // 1 + 2^-60 rounds to exactly 1.0 in binary64, which is still normal.
    EXPECT_EQ(tr1::fpclassify(1.0L + 0x1p-60L), normal);
    EXPECT_TRUE(tr1::isnan(-std::numeric_limits<long double>::quiet_NaN()));
    EXPECT_TRUE(tr1::signbit(-std::numeric_limits<long double>::quiet_NaN()));
}

} // namespace
} // namespace math_test
