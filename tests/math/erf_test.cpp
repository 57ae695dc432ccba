/*
 * Checks erf and erfc in every double-valued library: their values and errno at zeros, tiny and
 * saturating arguments, the subnormal tail, infinities and NaN, and the identities linking the two
 * functions. The float exports are then checked separately, showing how double results narrow to
 * float.
 */
#include "libraries.hpp"

#include <cmath>

namespace math_test {
namespace {

template <class L>
class error_functions : public ::testing::Test {};
TYPED_TEST_SUITE(error_functions, double_valued_libraries, library_names);

// The tests expect erf to return exactly 1 both at this value and at the next double below it, and
// exactly -1 at its negation.
constexpr double erf_limit = 5.929999828338623046875;

TYPED_TEST(error_functions, erf_edge_cases)
{
    using L = TypeParam;
    // The expected value is x times 2/√π, with the coefficient split into 1.125 plus the remainder
    // 0.0033791670955125737. Each part is multiplied separately and the products are added, so the
    // bits compared are those of that two-product form.
    const double tiny = 1e-11 * 1.125 + 1e-11 * 0.0033791670955125737;
    // Each entry lists the argument, the expected result and the errno. NaN is the only argument
    // here that sets EDOM, and 1e300 and the infinities saturate quietly.
    check_unary<L>("erf", L::erf,
                   {
                       {0.0, 0.0, errno_untouched},
                       // the sign of a negative zero is not kept
                       {-0.0, 0.0, errno_untouched},
                       {1e-11, tiny, errno_untouched},
                       {-1e-11, -tiny, errno_untouched},
                       {erf_limit, 1, errno_untouched},
                       {std::nextafter(erf_limit, 0.0), 1, errno_untouched},
                       {-erf_limit, -1, errno_untouched},
                       {1e300, 1, errno_untouched},
                       {inf, 1, errno_untouched},
                       {-inf, -1, errno_untouched},
                       {nan, nan, EDOM},
                   });
}

TYPED_TEST(error_functions, erfc_edge_cases)
{
    using L = TypeParam;
    // Arguments of 27.9 and above give +0 without ERANGE. 26.6 returns a subnormal with ERANGE,
    // while 26.5 stays normal, and negative arguments approach 2.
    check_unary<L>("erfc", L::erfc,
                   {
                       {0.0, 1, errno_untouched},
                       {-0.0, 1, errno_untouched},
                       // exp(-z²) underflows to 0, silently
                       {27.9, 0.0, errno_untouched},
                       {28, 0.0, errno_untouched},
                       // the subnormal tail is returned, and reported
                       {26.6, 1.0885125885442269e-309, ERANGE, 2},
                       {26.5, 2.2109076642637343e-307, errno_untouched, 8},
                       {-30, 2, errno_untouched},
                       {inf, 0.0, errno_untouched},
                       {-inf, 2, errno_untouched},
                       // second interval, and 1 - erf just below it
                       {0.5, 0.47950012218695348, errno_untouched, 2},
                       {0.49999999999999994, 0.47950012218695354, errno_untouched, 2},
                       {nan, nan, EDOM},
                   });
}

TYPED_TEST(error_functions, erf_and_erfc_share_one_approximation)
{
    using L = TypeParam;
    // erfc(2) need only lie within 2 ulps of the reference value. The identities after it must
    // hold bit for bit, so erf and erfc of ±2 and ±0.3 are each derived by one addition or
    // subtraction from the other function.
    const double erfc2 = static_cast<double>(L::erfc(2));
    EXPECT_LE(ulps_apart(erfc2, 0.0046777349810472662), 2);
    EXPECT_TRUE(same_double(static_cast<double>(L::erf(2)), 1 - erfc2));
    EXPECT_TRUE(same_double(static_cast<double>(L::erf(-2)), -1 + erfc2));
    EXPECT_TRUE(same_double(static_cast<double>(L::erfc(-2)), 2 - erfc2));
    EXPECT_TRUE(same_double(static_cast<double>(L::erfc(-0.3)), 1 + static_cast<double>(L::erf(0.3))));
}

TEST(error_functions_float, the_double_tail_narrows_to_float)
{
    check_float("erfcf", velto_erfcf,
                {
                    // 2.088e-45 in double: the smallest float subnormal, reported
                    {10, 1.401298464324817e-45f, ERANGE},
                    // 7.0e-50 in double rounds to 0: +0, reported
                    {10.5f, 0.0f, ERANGE},
                    {fnan, fnan, EDOM},
                    {-finf, 2, errno_untouched},
                });
    // As in the double library, -0 gives +0, and 6 is beyond erf_limit, so the result is exactly
    // 1.
    check_float("erff", velto_erff,
                {
                    {-0.0f, 0.0f, errno_untouched},
                    {6, 1, errno_untouched},
                    {fnan, fnan, EDOM},
                });
}

} // namespace
} // namespace math_test
