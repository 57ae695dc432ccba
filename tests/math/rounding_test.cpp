/*
 * Runs each rounding and sign function of every double-valued library against fixed edge cases,
 * then against the C run-time's round and trunc. Rows give the arguments, the expected result and
 * the errno the call must leave, with errno_untouched meaning none. The lround and llround tables
 * are walked by hand so that the integer result and errno come from one call. The float entry
 * points are checked directly at the end.
 */
#include "libraries.hpp"
#include "samples.hpp"

#include <climits>
#include <cmath>
#include <initializer_list>

namespace math_test {
namespace {

// TYPED_TEST_SUITE runs every test below once for each type in double_valued_libraries.
template <class L>
class rounding_functions : public ::testing::Test {};
TYPED_TEST_SUITE(rounding_functions, double_valued_libraries, library_names);

TYPED_TEST(rounding_functions, round_edge_cases)
{
    using L = TypeParam;
    // 0.49999999999999994 is the largest double below 0.5, and adding 0.5 to it rounds the sum up
    // to 1. 4503599627370497 is 2^52 + 1, and adding 0.5 to it rounds to 2^52 + 2. floor(x + 0.5)
    // would get both wrong. Halves go away from zero, and infinities and NaN saturate to ±dmax
    // with ERANGE.
    check_unary<L>("round", L::round,
                   {
                       {-0.3, 0.0, errno_untouched},
                       {-0.0, 0.0, errno_untouched},
                       {0.49999999999999994, 0.0, errno_untouched},
                       {0.5, 1, errno_untouched},
                       {2.5, 3, errno_untouched},
                       {-2.5, -3, errno_untouched},
                       {-0.5, -1, errno_untouched},
                       {2.4999999999999996, 2, errno_untouched},
                       {4503599627370497.0, 4503599627370497.0, errno_untouched},
                       {-4503599627370497.0, -4503599627370497.0, errno_untouched},
                       {inf, dmax, ERANGE},
                       {-inf, -dmax, ERANGE},
                       // a NaN is not greater than 0
                       {nan, -dmax, ERANGE},
                   });
}

// Unlike round's rows, trunc keeps a negative zero: -0.5 gives -0.0.
TYPED_TEST(rounding_functions, trunc_edge_cases)
{
    using L = TypeParam;
    check_unary<L>("trunc", L::trunc,
                   {
                       {-0.5, -0.0, errno_untouched},
                       {-0.0, -0.0, errno_untouched},
                       {2.9, 2, errno_untouched},
                       {-2.9, -2, errno_untouched},
                       {1e300, 1e300, errno_untouched},
                       {-inf, -dmax, ERANGE},
                       {inf, dmax, ERANGE},
                       {nan, -dmax, ERANGE},
                   });
}

// expected is long long so that both tables fit one row shape.
struct integer_case {
    double x;
    long long expected;
    int error;
};

TYPED_TEST(rounding_functions, lround_and_llround_report_what_the_integer_cannot_hold)
{
    using L = TypeParam;
    using T = typename L::type;
    // The rows hold for a 32-bit long. 2147483647.4 rounds to LONG_MAX itself and fits, while
    // 2147483647.5 lands one past it.
    const std::initializer_list<integer_case> lround_cases = {
        {2147483647.4, LONG_MAX, errno_untouched},
        // rounds to 2^31
        {2147483647.5, LONG_MAX, ERANGE},
        {-2147483648.4, LONG_MIN, errno_untouched},
        {-2147483648.5, LONG_MIN, ERANGE},
        {-2.5, -3, errno_untouched},
        {nan, LONG_MIN, ERANGE},
        {inf, LONG_MAX, ERANGE},
        {-inf, LONG_MIN, ERANGE},
    };
    for (const auto& c : lround_cases) {
        int error;
        // call_watching_errno gives the result and puts the errno outcome in error.
        const long r = call_watching_errno<long>([&] { return L::lround(static_cast<T>(c.x)); }, error);
        EXPECT_EQ(r, c.expected) << L::name << ": lround(" << c.x << ")";
        EXPECT_EQ(error, c.error) << L::name << ": lround(" << c.x << ")";
    }
    // 9223372036854774784 is the largest double below 2^63 and fits. 2^63 is one past LLONG_MAX,
    // while -2^63 is LLONG_MIN exactly.
    const std::initializer_list<integer_case> llround_cases = {
        {1e19, LLONG_MAX, ERANGE},
        {-1e19, LLONG_MIN, ERANGE},
        {9223372036854774784.0, 9223372036854774784LL, errno_untouched},
        {-9223372036854775808.0, LLONG_MIN, errno_untouched},
        {9223372036854775808.0, LLONG_MAX, ERANGE},
        {2147483647.5, 2147483648LL, errno_untouched},
        {-0.5, -1, errno_untouched},
        {nan, LLONG_MIN, ERANGE},
    };
    for (const auto& c : llround_cases) {
        int error;
        const long long r = call_watching_errno<long long>([&] { return L::llround(static_cast<T>(c.x)); }, error);
        EXPECT_EQ(r, c.expected) << L::name << ": llround(" << c.x << ")";
        EXPECT_EQ(error, c.error) << L::name << ": llround(" << c.x << ")";
    }
}

TYPED_TEST(rounding_functions, copysign_fmax_fmin_go_by_sign_bits_and_nans)
{
    using L = TypeParam;
    // The rows take nan's sign bit as clear, so copysign(-3, nan) gives 3; negating nan sets that
    // bit.
    const double negative_nan = -nan;
    check_binary<L>("copysign", L::copysign,
                    {
                        {3, -0.0, -3, errno_untouched},
                        {-3, nan, 3, errno_untouched},
                        {3, negative_nan, -3, errno_untouched},
                        {-0.0, 1, 0.0, errno_untouched},
                        {inf, -1, -inf, errno_untouched},
                    });
    int error;
    // A NaN cannot be matched by value, so its sign bit is checked directly.
    const double signed_nan = static_cast<double>(call_watching_errno<typename L::type>(
        [] { return L::copysign(std::numeric_limits<typename L::type>::quiet_NaN(), -1); }, error));
    EXPECT_TRUE(std::isnan(signed_nan) && std::signbit(signed_nan)) << "copysign(NaN, -1)";
    EXPECT_EQ(error, errno_untouched);

    // A NaN loses to a number. As the rows read, two equal zeros return the first argument.
    check_binary<L>("fmax", L::fmax,
                    {
                        {nan, 2, 2, errno_untouched},
                        {2, nan, 2, errno_untouched},
                        {nan, nan, nan, errno_untouched},
                        {-0.0, 0.0, -0.0, errno_untouched},
                        {0.0, -0.0, 0.0, errno_untouched},
                        {-inf, 1, 1, errno_untouched},
                        {3, 2, 3, errno_untouched},
                    });
    check_binary<L>("fmin", L::fmin,
                    {
                        {2, nan, 2, errno_untouched},
                        {nan, 2, 2, errno_untouched},
                        {0.0, -0.0, 0.0, errno_untouched},
                        {-0.0, 0.0, -0.0, errno_untouched},
                        {inf, 1, 1, errno_untouched},
                        {3, 2, 2, errno_untouched},
                    });
}

// round and trunc by their definitions, against the C run-time's, on significands of every length:
// every binade from 2^-3 to beyond the last with a fraction, both signs.
TYPED_TEST(rounding_functions, round_and_trunc_in_every_binade)
{
    using L = TypeParam;
    using T = typename L::type;
    // For double this is 53, so e runs to 54, past e = 52, from which every m · 2^e is already
    // whole.
    constexpr int digits = std::numeric_limits<T>::digits;
    sample_rng g(digits);
    int failures = 0;
    for (int e = -3; e <= digits + 1; ++e) {
        // The first four m are 1, 1.25, 1.5 and 1.75, which give exact halves such as 0.5 at e =
        // -1. The rest take 52 random fraction bits.
        for (int i = 0; i < 16; ++i) {
            // 1 <= m < 2 with random significand bits, some of them halves exactly.
            const T m = i < 4 ? T(1) + T(i) / 4
                              : T(1) + static_cast<T>(std::ldexp(static_cast<double>(g.next() >> 12), -52));
            for (const T sign : {T(1), T(-1)}) {
                const T x = sign * std::ldexp(m, e);
                const T whole = std::round(x);
                // std::round gives -0.0 for, say, -0.375, so a zero is forced to +0.0, as in
                // round's rows; trunc keeps -0.0 on both sides.
                const auto round_ok = same_double(static_cast<double>(L::round(x)), whole == 0 ? 0.0 : double(whole));
                const auto trunc_ok = same_double(static_cast<double>(L::trunc(x)), static_cast<double>(std::trunc(x)));
                // Failures past the twentieth still count but are not reported.
                if ((!round_ok || !trunc_ok) && ++failures <= 20)
                    ADD_FAILURE() << L::name << ": x = " << testing::PrintToString(x) << ": "
                                  << (round_ok ? "" : "round ") << round_ok.message() << " " << trunc_ok.message();
            }
        }
    }
}

// 0.49999997f is the largest float below 0.5 and 8388609 is 2^23 + 1, matching the double cases.
TEST(rounding_functions_float, computed_in_float)
{
    const float fmax_neg = -fmax_value;
    check_float("roundf", velto_roundf,
                {
                    {0.49999997f, 0.0f, errno_untouched},
                    {-2.5f, -3, errno_untouched},
                    {8388609.0f, 8388609.0f, errno_untouched},
                    {finf, fmax_value, ERANGE},
                    {fnan, fmax_neg, ERANGE},
                });
    check_float("truncf", velto_truncf,
                {
                    {-0.5f, -0.0f, errno_untouched},
                    {-finf, fmax_neg, ERANGE},
                });
    int error;
    // 2^31 is one past a 32-bit LONG_MAX, and -2^31 is LONG_MIN exactly. 9.2233720e18f is 2^63 as
    // a float, so its negative fits as LLONG_MIN and its positive saturates.
    EXPECT_EQ(call_watching_errno<long>([] { return velto_lroundf(2147483648.0f); }, error), LONG_MAX);
    EXPECT_EQ(error, ERANGE);
    EXPECT_EQ(call_watching_errno<long>([] { return velto_lroundf(-2147483648.0f); }, error), LONG_MIN);
    EXPECT_EQ(error, errno_untouched);
    EXPECT_EQ(call_watching_errno<long long>([] { return velto_llroundf(-9.2233720e18f); }, error),
              static_cast<long long>(-9.2233720e18f));
    EXPECT_EQ(error, errno_untouched);
    EXPECT_EQ(call_watching_errno<long long>([] { return velto_llroundf(9.2233720e18f); }, error), LLONG_MAX);
    EXPECT_EQ(error, ERANGE);
    EXPECT_TRUE(same_float(velto_copysignf(3, -0.0f), -3));
    EXPECT_TRUE(same_float(velto_fmaxf(fnan, 2), 2));
    EXPECT_TRUE(same_float(velto_fminf(0.0f, -0.0f), 0.0f));
}

} // namespace
} // namespace math_test
