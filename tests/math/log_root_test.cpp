#include "libraries.hpp"

#include <cmath>
#include <vector>

namespace math_test {
namespace {

template <class L>
class log_and_root_functions : public ::testing::Test {};
TYPED_TEST_SUITE(log_and_root_functions, double_valued_libraries, library_names);

// Expected values of the elementary functions are the compiler's, correctly rounded at compile time;
// the library's built-in ones round these arguments correctly too, and set no errno.
TYPED_TEST(log_and_root_functions, log1p_checks_its_argument_then_computes)
{
    using L = TypeParam;
    check_unary<L>("log1p", L::log1p,
                   {
                       {-1, -inf, ERANGE},
                       {-1.5, nan, EDOM},
                       {-inf, nan, EDOM},
                       {0, 0, errno_untouched},
                       {0.25, std::log1p(0.25), errno_untouched},
                       {nan, nan, errno_untouched},
                       {inf, inf, errno_untouched},
                   });
}

TYPED_TEST(log_and_root_functions, expm1_has_no_check_of_its_own)
{
    using L = TypeParam;
    check_unary<L>("expm1", L::expm1,
                   {
                       {0, 0, errno_untouched},
                       {1e-10, std::expm1(1e-10), errno_untouched},
                       {-3, std::expm1(-3.0), errno_untouched},
                       // an overflow of the built-in expm1 sets no errno
                       {1000, inf, errno_untouched},
                   });
}

TYPED_TEST(log_and_root_functions, cbrt_edge_cases)
{
    using L = TypeParam;
    check_unary<L>("cbrt", L::cbrt,
                   {
                       {27, 3, errno_untouched},
                       {-8, -2, errno_untouched},
                       {64, 4, errno_untouched},
                       {0.0, 0.0, errno_untouched},
                       {-0.0, -0.0, errno_untouched},
                       {inf, inf, errno_untouched},
                       {-inf, -inf, errno_untouched},
                       {nan, nan, EDOM},
                       // subnormal arguments are scaled into the normal range first
                       {1e-310, 4.6415888336127742e-104, errno_untouched, 1},
                       {0x1p-1074, 1.7031839360032603e-108, errno_untouched, 1},
                       // exponent 1024: Newton's iteration that never forms g³
                       {1e308, 4.6415888336127785e+102, errno_untouched, 1},
                       {dmax, std::cbrt(dmax), errno_untouched, 1},
                   });
}

// Roots whose cube is a double: the whole numbers to 1000 (their cubes are the exact cubes up to 1e9),
// fractions, roots of subnormal cubes (reached through the scaled argument), and roots near the top of
// the range, where Newton's iteration replaces Halley's.
std::vector<double> roots_of_exact_cubes()
{
    std::vector<double> roots;
    for (int k = 1; k <= 1000; ++k)
        roots.push_back(k);
    for (double r : {1.5, 0.5, 0.75, 2.25, 0x1p-100 * 3, 0x1p-300 * 5, 0x1p-358, 0x1p-358 * 3, 0x1p-345 * 7,
                     0x1p-342 * 11, 0x1p200 * 13, 0x1p341, 0x1p323 * 208063, 0x1p340 * 1.5, 0x1p340 * 1.25})
        roots.push_back(r);
    return roots;
}

TYPED_TEST(log_and_root_functions, exact_cubes_give_their_exact_root)
{
    using L = TypeParam;
    int failures = 0;
    for (const double root : roots_of_exact_cubes()) {
        const double cube = root * root * root;
        // Each product is exact: computed again in the wider long double, it gives the same value.
        ASSERT_EQ(static_cast<long double>(root) * root * root, cube) << root;
        for (const double sign : {1.0, -1.0}) {
            int error;
            const double r = static_cast<double>(
                call_watching_errno<typename L::type>([&] { return L::cbrt(sign * cube); }, error));
            const auto same = same_double(r, sign * root);
            if (same && error == errno_untouched)
                continue;
            ADD_FAILURE() << L::name << ": cbrt(" << testing::PrintToString(sign * cube) << "): " << same.message()
                          << ", errno " << errno_name(error);
            if (++failures == 20)
                return;
        }
    }
}

TYPED_TEST(log_and_root_functions, hypot_edge_cases)
{
    using L = TypeParam;
    check_binary<L>("hypot", L::hypot,
                    {
                        {3, 4, 5, errno_untouched},
                        {-3, 4, 5, errno_untouched},
                        {4, -3, 5, errno_untouched},
                        {1, 1e-17, 1, errno_untouched},
                        {0, 0, 0, errno_untouched},
                        {-0.0, -0.0, 0, errno_untouched},
                        {inf, nan, inf, ERANGE},
                        {nan, -inf, inf, ERANGE},
                        {nan, 1, nan, errno_untouched},
                        // no exit check: the overflow of the final product is not reported
                        {1.5e308, 1.5e308, inf, errno_untouched},
                        {1e308, 1e308, 1e308 * std::sqrt(2.0), errno_untouched},
                                                {3e-320, 4e-320, 5e-320, errno_untouched, 1},
                    });
}

TEST(log_and_root_functions_float, computed_in_float_or_rounded_once)
{
    check_float("hypotf", [](float x) { return velto_hypotf(x, 4); },
                {
                    {3, 5, errno_untouched},
                    {finf, finf, ERANGE},
                });
    // 1e-8 is below 2^-23 relative to 1
    check_float("hypotf", [](float y) { return velto_hypotf(1, y); }, {{1e-8f, 1, errno_untouched}});
    check_float("log1pf", velto_log1pf,
                {
                    {-1, -finf, ERANGE},
                    {-1.5f, fnan, EDOM},
                    {0.5f, std::log1p(0.5f), errno_untouched},
                });
    check_float("expm1f", velto_expm1f, {{0.5f, std::expm1(0.5f), errno_untouched}});
    check_float("cbrtf", velto_cbrtf,
                {
                    {fnan, fnan, EDOM},
                    {27, 3, errno_untouched},
                    {-0.0f, -0.0f, errno_untouched},
                });
}

TEST(log_and_root_functions_float, exact_cubes_give_their_exact_root)
{
    std::vector<float> roots;
    // Up to 256, whose cube 2^24 is the last whole number every float below it is.
    for (int k = 1; k <= 256; ++k)
        roots.push_back(static_cast<float>(k));
    // Fractions, the root of a subnormal cube, and one near the top of the range.
    for (float r : {1.5f, 0.5f, 0.75f, 0x1p-40f * 3, 0x1p-48f, 0x1p-49f * 3, 0x1p40f * 5})
        roots.push_back(r);
    int failures = 0;
    for (const float root : roots) {
        const float cube = root * root * root;
        ASSERT_EQ(static_cast<long double>(root) * root * root, cube) << root;
        for (const float sign : {1.0f, -1.0f}) {
            int error;
            const float r = call_watching_errno<float>([&] { return velto_cbrtf(sign * cube); }, error);
            const auto same = same_float(r, sign * root);
            if (same && error == errno_untouched)
                continue;
            ADD_FAILURE() << "velto_math_c99f: cbrtf(" << testing::PrintToString(sign * cube)
                          << "): " << same.message() << ", errno " << errno_name(error);
            if (++failures == 20)
                return;
        }
    }
}

TEST(log_and_root_functions_float, cbrtf_is_the_double_root_rounded_once)
{
    // Every binade, both signs, a few significands each.
    for (int e = -149; e <= 127; ++e) {
        for (float m : {1.0f, 1.3f, 1.7f, 1.99f}) {
            for (float sign : {1.0f, -1.0f}) {
                const float x = sign * std::ldexp(m, e);
                if (x == 0 || std::isinf(x))
                    continue;
                EXPECT_TRUE(same_float(velto_cbrtf(x), static_cast<float>(velto_cbrt(x)))) << "cbrtf(" << x << ")";
            }
        }
    }
}

} // namespace
} // namespace math_test
