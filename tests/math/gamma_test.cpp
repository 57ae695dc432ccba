#include "libraries.hpp"

#include <cmath>

namespace math_test {
namespace {

template <class L>
class gamma_functions : public ::testing::Test {};
TYPED_TEST_SUITE(gamma_functions, double_valued_libraries, library_names);

TYPED_TEST(gamma_functions, tgamma_edge_cases)
{
    using L = TypeParam;
    check_unary<L>("tgamma", L::tgamma,
                   {
                       {1, 1, errno_untouched},
                       {2, 1, errno_untouched},
                       {5, 24, errno_untouched},
                       // 168! as stored, the last whole number of the factorial path
                       {169, 2.5260757449731984e+302, errno_untouched},
                       // Lanczos path, with the overflow-safe split of the power
                       {170, 4.2690680090047051e+304, errno_untouched, 8},
                       {172, inf, ERANGE},
                       {0.0, nan, EDOM},
                       {-0.0, nan, EDOM},
                       {-1, nan, EDOM},
                       {-inf, nan, EDOM},
                       {inf, inf, ERANGE},
                       {nan, nan, errno_untouched},
                       // shift loop, then Lanczos
                       {-0.5, -3.5449077018110322, errno_untouched, 4},
                       // nineteen shift steps, their rounding errors carried along
                       {-19.5, 5.8110459775022363e-18, errno_untouched, 4},
                       // next to a pole
                       {-0.999999999999, -1000022122209.9257, errno_untouched, 4},
                       {0.1, 9.5135076986687306, errno_untouched, 4},
                       // reflection
                       {-20.5, -2.8346565743913351e-19, errno_untouched, 8},
                       {-200.5, 0.0, ERANGE},
                       // below 1/max_value even 1/z overflows
                       {1e-310, inf, ERANGE},
                       // 1/z - Euler's constant
                       {1e-300, 1 / 1e-300 - 0.5772156649015329, errno_untouched},
                   });
}

TYPED_TEST(gamma_functions, tgamma_of_whole_numbers_is_the_factorial_rounded_once)
{
    using L = TypeParam;
    // Up to 22! every partial product is exact in double.
    double factorial = 1;
    for (int n = 1; n <= 23; ++n) {
        EXPECT_TRUE(same_double(static_cast<double>(L::tgamma(n)), factorial)) << "tgamma(" << n << ")";
        factorial *= n;
    }
}

TYPED_TEST(gamma_functions, lgamma_edge_cases)
{
    using L = TypeParam;
    check_unary<L>("lgamma", L::lgamma,
                   {
                       {1, 0.0, errno_untouched},
                       {2, 0.0, errno_untouched},
                       {0.0, nan, EDOM},
                       {-0.0, nan, EDOM},
                       {-3, nan, EDOM},
                       {-inf, nan, EDOM},
                       {inf, inf, ERANGE},
                       {nan, nan, errno_untouched},
                       // reflection
                       {-0.5, 1.2655121234846454, errno_untouched, 4},
                       {1e-20, -std::log(1e-20), errno_untouched},
                       {-1e-20, -std::log(1e-20), errno_untouched},
                       // one reduction step, then the (2, 3) approximation at exactly 2: log 2 + 0
                       {3, std::log(2.0), errno_untouched},
                       // twelve reduction steps
                       {14.5, 23.862765841689086, errno_untouched, 4},
                       // one logarithm of the product of twelve factors
                       {14.999999999999998, 25.191221182738676, errno_untouched, 2},
                       // log of the gamma core: 14! exactly
                       {15, std::log(87178291200.0), errno_untouched},
                       // the ends of the sum-of-logarithms form
                       {15.000000000000002, 25.191221182738687, errno_untouched, 1},
                       {99.999999999999986, 359.13420536957534, errno_untouched, 1},
                       // Lanczos in logarithmic form
                       {100, 359.1342053695754, errno_untouched, 4},
                       {0.5, 0.57236494292470008, errno_untouched, 4},
                   });
}

TEST(gamma_functions_float, results_beyond_float_range_are_reported)
{
    check_float("tgammaf", velto_tgammaf,
                {
                    {35, static_cast<float>(2.9523279903960416e+38), errno_untouched},
                    // 1.0333e40 and 2.04e46 in double
                    {36, finf, ERANGE},
                    {40, finf, ERANGE},
                    // a negative double result lost to 0 in float comes back as +0
                    {-40.5f, 0.0f, ERANGE},
                    {-1, fnan, EDOM},
                    {fnan, fnan, errno_untouched},
                });
    check_float("lgammaf", velto_lgammaf,
                {
                    {0.5f, static_cast<float>(velto_lgamma(0.5)), errno_untouched},
                    {1, 0.0f, errno_untouched},
                    {0, fnan, EDOM},
                });
    int error;
    EXPECT_TRUE(std::isfinite(call_watching_errno<double>([] { return velto_tgamma(40.0); }, error)));
    EXPECT_EQ(error, errno_untouched);
}

} // namespace
} // namespace math_test
