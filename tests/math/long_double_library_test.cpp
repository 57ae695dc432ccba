// The long double library evaluates the double library's algorithms: for every argument a double can
// hold, its results and errno are the double library's, bit for bit.
#include "libraries.hpp"
#include "samples.hpp"

#include <functional>
#include <string>

namespace math_test {
namespace {

struct unary_pair {
    const char* name;
    std::function<double(double)> d;
    std::function<long double(long double)> l;
};

struct binary_pair {
    const char* name;
    std::function<double(double, double)> d;
    std::function<long double(long double, long double)> l;
};

template <class D, class L, class... A>
void expect_same_outcome(const char* name, D d, L l, A... args)
{
    int error_d, error_l;
    const double rd = call_watching_errno<double>([&] { return d(args...); }, error_d);
    const long double rl = call_watching_errno<long double>([&] { return l(args...); }, error_l);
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
        {"nexttoward", [](double x, double y) { return velto_nexttoward(x, y); }, velto_nexttowardl},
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

TEST(long_double_library, arguments_beyond_double_are_rounded_on_entry)
{
    EXPECT_EQ(velto_roundl(1.0L + 0x1p-60L), 1.0L);
    EXPECT_EQ(velto_fmaxl(1.0L + 0x1p-60L, 1.0L), 1.0L);
    EXPECT_TRUE(same_double(static_cast<double>(velto_tgammal(1e-4000L)), velto_tgamma(0.0)));
    // nextafterl compares both arguments as doubles; nexttowardl keeps the full direction.
    EXPECT_EQ(velto_nextafterl(1.0L, 1.0L + 0x1p-60L), 1.0L);
    EXPECT_EQ(velto_nexttowardl(1.0L, 1.0L + 0x1p-60L), 1.0L + 0x1p-52L);
}

} // namespace
} // namespace math_test
