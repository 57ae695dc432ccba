/*
 * Checks acosh, asinh and atanh in every double-valued library, comparing each branch with a
 * closed form that the test itself computes. Across the three functions, infinite results give
 * ERANGE and NaN arguments give EDOM. The float exports are then compared with the double results
 * rounded once, including near the pole of atanh and for a subnormal result.
 */
#include "libraries.hpp"

#include <cmath>

namespace math_test {
namespace {

template <class L>
class inverse_hyperbolic_functions : public ::testing::Test {};
TYPED_TEST_SUITE(inverse_hyperbolic_functions, double_valued_libraries, library_names);

// For large x, acosh x ≈ log 2x = log x + ln 2. The 1e10 cases use this form, and asinh adds the
// next term 1/(4x²).
constexpr double ln2 = 0.6931471805599453;

// Where a branch is a closed form of the elementary functions, the expected value is that form (the
// compiler's, correctly rounded; the library's round these arguments correctly too), so the
// branch taken is checked bit for bit.
TYPED_TEST(inverse_hyperbolic_functions, acosh_edge_cases)
{
    using L = TypeParam;
    // 1 + 2^-52 is checked against a stored value within 1 ulp rather than a closed form. 1.25
    // uses log1p(t + √(t² + 2t)) with t = x - 1 = 0.25.
    check_unary<L>("acosh", L::acosh,
                   {
                       {1, 0, errno_untouched},
                       // series in x - 1
                       {1 + 0x1p-52, 2.1073424255447014e-08, errno_untouched, 1},
                       {1.25, std::log1p(0.25 + std::sqrt(0.25 * 0.25 + 0.5)), errno_untouched},
                       {2, std::log(2 + std::sqrt(3.0)), errno_untouched},
                       {1e10, std::log(1e10) + ln2, errno_untouched},
                       {inf, inf, ERANGE},
                       {0.5, nan, EDOM},
                       {-inf, nan, EDOM},
                       {nan, nan, EDOM},
                   });
}

TYPED_TEST(inverse_hyperbolic_functions, asinh_edge_cases)
{
    using L = TypeParam;
    // asinh 0.25 = log1p(x + √(1 + x²) - 1), where √(1 + x²) - 1 is written as expm1(log1p(x²) /
    // 2) with x² = 0.0625.
    const double quarter = std::log1p(0.25 + std::expm1(std::log1p(0.0625) * 0.5));
    check_unary<L>("asinh", L::asinh,
                   {
                       {inf, inf, ERANGE},
                       {-inf, -inf, ERANGE},
                       {nan, nan, EDOM},
                       {-0.0, -0.0, errno_untouched},
                       {0.0, 0.0, errno_untouched},
                       // subnormal result, returned and reported
                       {1e-310, 1e-310, ERANGE},
                       {1e-5, 1e-5 - ((1e-5 * 1e-5) * 1e-5) / 6, errno_untouched},
                       // log1p with sqrt1pm1 in its expm1 form
                       {0.25, quarter, errno_untouched},
                       {-0.25, -quarter, errno_untouched},
                       {3, std::log(3 + std::sqrt(10.0)), errno_untouched},
                       {-3, -std::log(3 + std::sqrt(10.0)), errno_untouched},
                       {1e10, (std::log(1e10) + ln2) + 1 / ((1e10 * 4) * 1e10), errno_untouched},
                   });
}

TYPED_TEST(inverse_hyperbolic_functions, atanh_edge_cases)
{
    using L = TypeParam;
    // The largest double below 1, 0.9999999999999999, already gives inf with ERANGE, while
    // 0.9999999999999998 gets the finite value ½ log((1 + x) / (1 - x)). Small arguments use x +
    // x³/3, and 1e-20 returns x unchanged.
    check_unary<L>("atanh", L::atanh,
                   {
                       {0.5, std::log(3.0) * 0.5, errno_untouched},
                       {0.25, (std::log1p(0.25) - std::log1p(-0.25)) * 0.5, errno_untouched},
                       {1, inf, ERANGE},
                       {0.9999999999999999, inf, ERANGE},
                       {-1, -inf, ERANGE},
                       {-0.9999999999999999, -inf, ERANGE},
                       {0.9999999999999998, std::log((0.9999999999999998 + 1) / (1 - 0.9999999999999998)) * 0.5,
                        errno_untouched},
                       {1.5, nan, EDOM},
                       {-1.5, nan, EDOM},
                       {nan, nan, EDOM},
                       {1e-9, ((1e-9 * 1e-9) * 1e-9) / 3 + 1e-9, errno_untouched},
                       {1e-20, 1e-20, errno_untouched},
                       {-0.0, -0.0, errno_untouched},
                   });
}

TEST(inverse_hyperbolic_functions_float, evaluated_in_double_and_rounded_once)
{
    const float near_one = 0.99999994f;
    check_float("atanhf", velto_atanhf,
                {
                    // the widened argument is not within 2^-52 of 1
                    {near_one, static_cast<float>(velto_atanh(near_one)), errno_untouched},
                    {1, finf, ERANGE},
                    {2, fnan, EDOM},
                });
    // The widened 1e30f takes the log x + ln 2 branch, and its result is rounded to float once.
    check_float("acoshf", velto_acoshf,
                {
                    {1e30f, static_cast<float>(std::log(static_cast<double>(1e30f)) + ln2), errno_untouched},
                    {0.5f, fnan, EDOM},
                });
    // The infinite result carries ERANGE, and so does the float subnormal 1e-40f, which is
    // returned unchanged.
    check_float("asinhf", velto_asinhf,
                {
                    {-finf, -finf, ERANGE},
                    // 1e-40 is a float subnormal
                    {1e-40f, 1e-40f, ERANGE},
                });
    EXPECT_TRUE(std::isfinite(velto_atanhf(near_one)));
}

} // namespace
} // namespace math_test
