#include "libraries.hpp"

#include <cstdint>
#include <cstring>
#include <limits>

namespace math_test {
namespace {

namespace tr1 = velto::math::tr1;

constexpr int zero = 0, subnormal = -2, normal = -1, infinite = 1, not_a_number = 2;

template <class T>
class classification : public ::testing::Test {};
using floating_types = ::testing::Types<float, double, long double>;
TYPED_TEST_SUITE(classification, floating_types);

template <class T>
T negative_nan()
{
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

TEST(classification_long_double, inspects_the_80_bit_value_as_passed)
{
    // Beyond double range, and below it: still finite, normal long doubles.
    EXPECT_EQ(tr1::fpclassify(1e400L), normal);
    EXPECT_FALSE(tr1::isinf(1e400L));
    EXPECT_EQ(tr1::fpclassify(1e-400L), normal);
    EXPECT_EQ(tr1::fpclassify(std::numeric_limits<long double>::denorm_min()), subnormal);

    // Encodings the x87 unit rejects as invalid operands count as NaNs.
    auto make = [](std::uint64_t significand, std::uint16_t sign_exponent) {
        long double x = 0;
        std::memcpy(&x, &significand, 8);
        std::memcpy(reinterpret_cast<unsigned char*>(&x) + 8, &sign_exponent, 2);
        return x;
    };
    const long double unnormal = make(0x4000000000000000ull, 0x3FFF);
    const long double pseudo_infinity = make(0, 0x7FFF);
    EXPECT_EQ(tr1::fpclassify(unnormal), not_a_number);
    EXPECT_EQ(tr1::fpclassify(pseudo_infinity), not_a_number);
    EXPECT_TRUE(tr1::isnan(pseudo_infinity));
    EXPECT_TRUE(tr1::signbit(make(0x8000000000000000ull, 0xBFFF)));
}

} // namespace
} // namespace math_test
