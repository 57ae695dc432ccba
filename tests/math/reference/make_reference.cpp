// Computes the reference values of the accuracy test with MPFR, on Linux:
//   g++ -O2 -std=c++17 make_reference.cpp -lmpfr -lgmp -o make_reference
//   ./make_reference > ../reference_values.inc
// (generate.sh does both). Arguments are sampled deterministically per region; each reference is
// the exact value to 256 bits, stored as the nearest double plus the double nearest the remainder.
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int samples_per_region = 128;
constexpr mpfr_prec_t precision = 256;

struct rng {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
    // Log-uniform magnitude in [lo, hi], lo > 0.
    double log_uniform(double lo, double hi) { return std::exp(uniform(std::log(lo), std::log(hi))); }
    double sign() { return (next() & 1) ? -1.0 : 1.0; }
};

using mpfr_unary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

struct region {
    const char* function;
    const char* name;
    std::function<void(rng&, double&, double&)> sample;
};

// log|Γ(x)|: mpfr_lgamma also reports the sign, which is not wanted here.
int lgamma_abs(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd)
{
    int sign;
    return mpfr_lgamma(r, &sign, x, rnd);
}

void reference(const std::string& function, double x, double y, double& hi, double& lo)
{
    mpfr_t mx, my, r, rest;
    mpfr_inits2(precision, mx, my, r, rest, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(mx, x, MPFR_RNDN);
    mpfr_set_d(my, y, MPFR_RNDN);
    if (function == "hypot") {
        mpfr_hypot(r, mx, my, MPFR_RNDN);
    } else {
        mpfr_unary f = function == "tgamma" ? mpfr_gamma
                     : function == "lgamma" ? lgamma_abs
                     : function == "erf"    ? mpfr_erf
                     : function == "erfc"   ? mpfr_erfc
                     : function == "log1p"  ? mpfr_log1p
                     : function == "expm1"  ? mpfr_expm1
                     : function == "cbrt"   ? mpfr_cbrt
                     : function == "acosh"  ? mpfr_acosh
                     : function == "asinh"  ? mpfr_asinh
                     : function == "atanh"  ? mpfr_atanh
                                            : nullptr;
        if (!f) {
            std::fprintf(stderr, "unknown function %s\n", function.c_str());
            std::exit(1);
        }
        f(r, mx, MPFR_RNDN);
    }
    hi = mpfr_get_d(r, MPFR_RNDN);
    mpfr_sub_d(rest, r, hi, MPFR_RNDN);
    lo = mpfr_get_d(rest, MPFR_RNDN);
    mpfr_clears(mx, my, r, rest, static_cast<mpfr_ptr>(nullptr));
}

std::uint64_t seed_of(const std::string& s)
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

void emit(const char* type, bool as_float, const std::vector<region>& regions)
{
    for (const auto& reg : regions) {
        rng g{seed_of(std::string(reg.function) + type + reg.name)};
        std::printf("const reference_point %s_%s_%s[] = {\n", reg.function, type, reg.name);
        for (int i = 0; i < samples_per_region; ++i) {
            double x = 0, y = 0;
            reg.sample(g, x, y);
            if (as_float) {
                x = static_cast<float>(x);
                y = static_cast<float>(y);
            }
            double hi, lo;
            reference(reg.function, x, y, hi, lo);
            std::printf("    {%a, %a, %a, %a},\n", x, y, hi, lo);
        }
        std::printf("};\n\n");
    }
}

// Arguments z whose z + g - 0.5 (g the Lanczos shift) falls in the 128 equal cells of [base, 2·base)
// in turn, at a random place in each.
std::function<void(rng&, double&, double&)> log_cells(double base)
{
    constexpr double g = 6.024680040776729583740234375;
    return [base, cell = 0](rng& r, double& x, double&) mutable {
        x = base * (1 + (cell++ % 128 + r.unit()) / 128) - g + 0.5;
    };
}

std::vector<region> double_regions()
{
    auto unif = [](double lo, double hi) { return [=](rng& g, double& x, double&) { x = g.uniform(lo, hi); }; };
    auto logu = [](double lo, double hi) { return [=](rng& g, double& x, double&) { x = g.log_uniform(lo, hi); }; };
    auto slogu = [](double lo, double hi) {
        return [=](rng& g, double& x, double&) { x = g.sign() * g.log_uniform(lo, hi); };
    };
    return {
        {"tgamma", "tiny", logu(1e-300, 1.4e-8)},
        {"tgamma", "small", logu(1.5e-8, 10)},
        {"tgamma", "large", unif(10, 171.6)},
        {"tgamma", "negative", unif(-20, 0)},
        {"tgamma", "reflected", unif(-170, -20)},
        {"lgamma", "small", unif(1e-8, 15)},
        {"lgamma", "medium", unif(15, 100)},
        {"lgamma", "large", logu(100, 1e300)},
        {"lgamma", "negative", unif(-100, 0)},
        {"erf", "all", unif(-6, 6)},
        {"erf", "small", slogu(1e-12, 0.5)},
        {"erfc", "negative", unif(-6, 0.5)},
        {"erfc", "positive", unif(0.5, 27)},
        {"log1p", "unit", unif(-1, 1)},
        {"log1p", "small", slogu(1e-300, 1e-5)},
        {"log1p", "large", logu(1, 1e300)},
        {"expm1", "unit", unif(-1, 1)},
        {"expm1", "small", slogu(1e-300, 1e-5)},
        {"expm1", "large", unif(-700, 709)},
        {"cbrt", "normal", slogu(2.3e-308, 1.7e308)},
        {"cbrt", "subnormal", slogu(4.9e-324, 2.2e-308)},
        {"hypot", "spread", [](rng& g, double& x, double& y) {
             x = g.sign() * g.log_uniform(1e-150, 1e150);
             y = g.sign() * g.log_uniform(1e-150, 1e150);
         }},
        {"hypot", "close", [](rng& g, double& x, double& y) {
             x = g.sign() * g.log_uniform(1e-3, 1e3);
             y = g.sign() * std::fabs(x) * g.log_uniform(0.01, 100);
         }},
        {"acosh", "near_one", [](rng& g, double& x, double&) { x = 1 + g.log_uniform(1e-17, 0.5); }},
        {"acosh", "large", logu(1.5, 1e300)},
        {"asinh", "all", slogu(1e-300, 1e300)},
        {"asinh", "unit", unif(-2, 2)},
        {"atanh", "unit", unif(-1, 1)},
        {"atanh", "near_one", [](rng& g, double& x, double&) { x = g.sign() * (1 - g.log_uniform(2.3e-16, 0.5)); }},
        {"atanh", "small", slogu(1e-300, 1e-4)},
        // One point per cell of the logarithm table behind the Lanczos power (its 128 cells split
        // each binade of z + g - 0.5): that sum in [32, 64) for lgamma, in [8, 16) for tgamma.
        {"lgamma", "log_cells", log_cells(32)},
        {"tgamma", "log_cells", log_cells(8)},
    };
}

std::vector<region> float_regions()
{
    auto unif = [](double lo, double hi) { return [=](rng& g, double& x, double&) { x = g.uniform(lo, hi); }; };
    auto logu = [](double lo, double hi) { return [=](rng& g, double& x, double&) { x = g.log_uniform(lo, hi); }; };
    auto slogu = [](double lo, double hi) {
        return [=](rng& g, double& x, double&) { x = g.sign() * g.log_uniform(lo, hi); };
    };
    return {
        {"tgamma", "small", logu(1e-30, 10)},
        {"tgamma", "large", unif(10, 35)},
        {"tgamma", "negative", unif(-30, 0)},
        {"lgamma", "small", unif(1e-8, 15)},
        {"lgamma", "large", logu(15, 1e36)},
        {"lgamma", "negative", unif(-30, 0)},
        {"erf", "all", unif(-4, 4)},
        {"erfc", "all", unif(-4, 9)},
        {"log1p", "unit", unif(-1, 1)},
        {"log1p", "large", logu(1, 1e38)},
        {"expm1", "unit", unif(-1, 1)},
        {"expm1", "large", unif(-80, 88)},
        {"cbrt", "all", slogu(1e-44, 3e38)},
        {"hypot", "spread", [](rng& g, double& x, double& y) {
             x = g.sign() * g.log_uniform(1e-18, 1e18);
             y = g.sign() * g.log_uniform(1e-18, 1e18);
         }},
        {"acosh", "all", [](rng& g, double& x, double&) { x = 1 + g.log_uniform(1e-7, 1e30); }},
        {"asinh", "all", slogu(1e-30, 1e30)},
        {"atanh", "unit", unif(-1, 1)},
    };
}

void emit_index(const char* type, const std::vector<region>& regions)
{
    for (const auto& reg : regions)
        std::printf("    {\"%s\", \"%s\", \"%s\", %s_%s_%s, std::size(%s_%s_%s)},\n", reg.function, type,
                    reg.name, reg.function, type, reg.name, reg.function, type, reg.name);
}

} // namespace

int main()
{
    std::printf("// Reference values for accuracy_test.cpp, computed with MPFR (256 bits) by\n"
                "// reference/make_reference.cpp. Generated: do not edit. Each point is {x, y, hi, lo}: the\n"
                "// arguments (y only for hypot) and the exact result as hi + lo.\n\n");
    const auto doubles = double_regions();
    const auto floats = float_regions();
    emit("double", false, doubles);
    emit("float", true, floats);
    std::printf("const reference_region reference_regions[] = {\n");
    emit_index("double", doubles);
    emit_index("float", floats);
    std::printf("};\n");
}
