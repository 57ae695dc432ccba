// The long double library evaluates the double library's algorithms on the platform's long double,
// binary64: its results and errno are the double library's, bit for bit. This program's long double is
// GCC's 80-bit one, so the header declares the exports with double (platform_long_double.cpp is the
// caller whose long double is the platform's).
#include "libraries.hpp"
#include "platform_long_double.hpp"
#include "samples.hpp"

#include <functional>
#include <string>

namespace math_test {
namespace {

struct unary_pair {
    const char* name;
    std::function<double(double)> d;
    std::function<velto_long_double(velto_long_double)> l;
};

struct binary_pair {
    const char* name;
    std::function<double(double, double)> d;
    std::function<velto_long_double(velto_long_double, velto_long_double)> l;
};

template <class D, class L, class... A>
void expect_same_outcome(const char* name, D d, L l, A... args)
{
    int error_d, error_l;
    const double rd = call_watching_errno<double>([&] { return d(args...); }, error_d);
    const velto_long_double rl = call_watching_errno<velto_long_double>([&] { return l(args...); }, error_l);
    EXPECT_EQ(bits_of(rd), bits_of(rl)) << name << testing::PrintToString(std::make_tuple(args...));
    EXPECT_EQ(error_d, error_l) << name << testing::PrintToString(std::make_tuple(args...));
}

TEST(long_double_library, equals_the_double_library_bit_for_bit)
{
    const unary_pair unary[] = {
        {"acosh", velto_acosh, velto_acoshl}, {"asinh", velto_asinh, velto_asinhl},
        {"atanh", velto_atanh, velto_atanhl}, {"cbrt", velto_cbrt, velto_cbrtl},
        {"erf", velto_erf, velto_erfl},       {"erfc", velto_erfc, velto_erfcl},
        {"expm1", velto_expm1, velto_expm1l}, {"lgamma", velto_lgamma, velto_lgammal},
        {"log1p", velto_log1p, velto_log1pl}, {"round", velto_round, velto_roundl},
        {"tgamma", velto_tgamma, velto_tgammal}, {"trunc", velto_trunc, velto_truncl},
    };
    const binary_pair binary[] = {
        {"copysign", velto_copysign, velto_copysignl},
        {"fmax", velto_fmax, velto_fmaxl},
        {"fmin", velto_fmin, velto_fminl},
        {"hypot", velto_hypot, velto_hypotl},
        {"nextafter", velto_nextafter, velto_nextafterl},
        {"nexttoward", [](double x, double y) { return velto_nexttoward(x, y); },
         [](velto_long_double x, velto_long_double y) { return velto_nexttowardl(x, y); }},
    };
    const std::vector<double> xs = sample_arguments();
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double x = xs[i];
        for (const auto& f : unary)
            expect_same_outcome(f.name, f.d, f.l, x);
        int error_d, error_l;
        EXPECT_EQ(call_watching_errno<long>([&] { return velto_lround(x); }, error_d),
                  call_watching_errno<long>([&] { return velto_lroundl(x); }, error_l))
            << "lround(" << x << ")";
        EXPECT_EQ(error_d, error_l) << "lround(" << x << ")";
        EXPECT_EQ(call_watching_errno<long long>([&] { return velto_llround(x); }, error_d),
                  call_watching_errno<long long>([&] { return velto_llroundl(x); }, error_l))
            << "llround(" << x << ")";
        EXPECT_EQ(error_d, error_l) << "llround(" << x << ")";
        // Each x against a few partners spread over the list.
        for (std::size_t k : {i, (i * 7 + 3) % xs.size(), (i * 131 + 17) % xs.size()}) {
            for (const auto& f : binary)
                expect_same_outcome(f.name, f.d, f.l, x, xs[k]);
        }
        if (HasFailure())
            break;
    }
}

// An 80-bit argument reaches the library rounded to the platform's format; only nexttoward's direction
// is compared as the caller's own long double (by the header's wrapper).
TEST(long_double_library, wider_arguments_are_rounded_to_the_platform_format)
{
    EXPECT_EQ(velto_roundl(1.0L + 0x1p-60L), 1.0L);
    EXPECT_EQ(velto_fmaxl(1.0L + 0x1p-60L, 1.0L), 1.0L);
    EXPECT_TRUE(same_double(velto_tgammal(1e-4000L), velto_tgamma(0.0)));
    EXPECT_EQ(velto_nextafterl(1.0L, 1.0L + 0x1p-60L), 1.0L);
    EXPECT_EQ(velto_nexttowardl(1.0L, 1.0L + 0x1p-60L), 1.0L + 0x1p-52L);
    EXPECT_EQ(velto_nexttowardl(1.0L + 0x1p-60L, 1.0L + 0x1p-59L), 1.0L + 0x1p-52L);
    // The address of the export takes the platform's format; a call through it rounds the direction.
    double (*const through_pointer)(double, velto_long_double) = velto_nexttoward;
    EXPECT_EQ(through_pointer(1.0, 1.0L + 0x1p-60L), 1.0);
}

TEST(long_double_library, platform_convention_callers_get_the_double_results)
{
    EXPECT_EQ(platform_long_double_mismatches(), "");
}

} // namespace
} // namespace math_test
