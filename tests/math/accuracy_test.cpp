// Accuracy against reference values computed with MPFR (reference/make_reference.cpp): the largest
// error in units of the last place, per function, type and argument region, against a bound set from
// the measured value with some headroom. The long double library equals the double one bit for bit
// (long_double_library_test), so its accuracy is the double library's.
#include "libraries.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>

namespace math_test {
namespace {

// One reference sample: arguments x and y, y used only by hypot, and the exact value as the
// unevaluated sum hi + lo.
struct reference_point {
    double x;
    double y;
    double hi;
    double lo;
};

// A run of count samples; function, type and region form the key into bounds, such as
// "tgamma/double/small".
struct reference_region {
    const char* function;
    const char* type;
    const char* region;
    const reference_point* points;
    std::size_t count;
};

#include "reference_values.inc"

// Largest accepted error in ulps, per function/type/region: the measured maximum (in the comment,
// x86_64 under Wine) with headroom. The results rest on the libraries' built-in exp, log, pow, sin,
// log1p and expm1, which are the same on both architectures and under any x87 control word.
const std::map<std::string, double> bounds = {
    {"tgamma/double/tiny", 2},          // 1.22
    {"tgamma/double/small", 8},         // 3.44
    {"tgamma/double/large", 12},        // 2.94
    {"tgamma/double/negative", 6},      // 2.98
    {"tgamma/double/reflected", 8},     // 3.27
    {"lgamma/double/small", 3},         // 0.99
    {"lgamma/double/medium", 1},        // 0.515
    {"lgamma/double/large", 2},         // 1.26
    {"lgamma/double/negative", 3},      // 1.29
    {"lgamma/double/log_cells", 1},     // 0.494
    {"tgamma/double/log_cells", 5},     // 2.84
    {"erf/double/all", 1},              // 0.781
    {"erf/double/small", 2},            // 1.34
    {"erfc/double/negative", 2},        // 1.21
    {"erfc/double/positive", 3},        // 1.98
    {"log1p/double/unit", 1},           // 0.655
    {"log1p/double/small", 1},          // 0.415
    {"log1p/double/large", 1},          // 0.39
    {"expm1/double/unit", 1},           // 0.645
    {"expm1/double/small", 1},          // 0.407
    {"expm1/double/large", 1},          // 0.67
    {"cbrt/double/normal", 3},          // 1.9
    {"cbrt/double/subnormal", 3},       // 1.68
    {"hypot/double/spread", 1},         // 0.651
    {"hypot/double/close", 2},          // 1.07
    {"acosh/double/near_one", 2},       // 1.17
    {"acosh/double/large", 1},          // 0.484
    {"asinh/double/all", 1},            // 0.484
    {"asinh/double/unit", 3},           // 1.51
    {"atanh/double/unit", 2},           // 1.04
    {"atanh/double/near_one", 1},       // 0.632
    {"atanh/double/small", 1},          // 1.7e-18
    {"tgamma/float/small", 1},          // 0.497
    {"tgamma/float/large", 1},          // 0.496
    {"tgamma/float/negative", 1},       // 0.496
    {"lgamma/float/small", 1},          // 0.495
    {"lgamma/float/large", 1},          // 0.496
    {"lgamma/float/negative", 1},       // 0.49
    {"erf/float/all", 1},               // 0.5
    {"erfc/float/all", 1},              // 0.497
    {"log1p/float/unit", 1},            // 0.499
    {"log1p/float/large", 1},           // 0.496
    {"expm1/float/unit", 1},            // 0.499
    {"expm1/float/large", 1},           // 0.498
    {"cbrt/float/all", 1},              // 0.494
    {"hypot/float/spread", 3},          // 1.5
    {"acosh/float/all", 1},             // 0.499
    {"asinh/float/all", 1},             // 0.495
    {"atanh/float/unit", 1},            // 0.498
};

// Chooses the library call by name; for float the arguments are narrowed to float first and the
// float result widens back exactly. An unknown name records a failure and yields 0.
double evaluate(const std::string& function, bool in_float, double x, double y)
{
    if (in_float) {
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        if (function == "tgamma") return velto_tgammaf(fx);
        if (function == "lgamma") return velto_lgammaf(fx);
        if (function == "erf") return velto_erff(fx);
        if (function == "erfc") return velto_erfcf(fx);
        if (function == "log1p") return velto_log1pf(fx);
        if (function == "expm1") return velto_expm1f(fx);
        if (function == "cbrt") return velto_cbrtf(fx);
        if (function == "hypot") return velto_hypotf(fx, fy);
        if (function == "acosh") return velto_acoshf(fx);
        if (function == "asinh") return velto_asinhf(fx);
        if (function == "atanh") return velto_atanhf(fx);
    } else {
        if (function == "tgamma") return velto_tgamma(x);
        if (function == "lgamma") return velto_lgamma(x);
        if (function == "erf") return velto_erf(x);
        if (function == "erfc") return velto_erfc(x);
        if (function == "log1p") return velto_log1p(x);
        if (function == "expm1") return velto_expm1(x);
        if (function == "cbrt") return velto_cbrt(x);
        if (function == "hypot") return velto_hypot(x, y);
        if (function == "acosh") return velto_acosh(x);
        if (function == "asinh") return velto_asinh(x);
        if (function == "atanh") return velto_atanh(x);
    }
    ADD_FAILURE() << "no function " << function;
    return 0;
}

// |computed - (hi + lo)| in units of the last place of the exact value in the result type.
double ulp_error(double computed, const reference_point& p, bool in_float)
{
    // A NaN or infinite result counts as an infinite error, so it exceeds any bound.
    if (std::isnan(computed) || std::isinf(computed))
        return std::numeric_limits<double>::infinity();
    // frexp gives hi = m·2^e with m in [0.5, 1), so one ulp is 2^(e - digits). For hi = 1.0, e = 1
    // and a double's ulp is 2^-52, the spacing on [1, 2).
    int e;
    std::frexp(p.hi, &e);
    const int digits = in_float ? 24 : 53;
    // Clamping e keeps the ulp fixed below the smallest normal: for double, 2^-1022 gives e =
    // -1021, so subnormals get ulp 2^-1074; for float, 2^-149.
    const int min_exponent = in_float ? -125 : -1021;
    const long double ulp = std::ldexp(1.0L, std::max(e, min_exponent) - digits);
    // hi is subtracted first, in long double, so the small lo still counts against a difference
    // that is already small.
    const long double diff = (static_cast<long double>(computed) - p.hi) - p.lo;
    return static_cast<double>(std::fabs(diff) / ulp);
}

TEST(accuracy, against_mpfr_reference_values)
{
    std::printf("%-8s %-7s %-10s %12s %10s   worst argument\n", "function", "type", "region", "max ulps", "bound");
    for (const auto& region : reference_regions) {
        const bool in_float = std::strcmp(region.type, "float") == 0;
        double worst = 0;
        // Starts at the first sample so the printed row names an argument even when every error is
        // zero.
        const reference_point* worst_point = region.points;
        for (std::size_t i = 0; i < region.count; ++i) {
            const auto& p = region.points[i];
            const double err = ulp_error(evaluate(region.function, in_float, p.x, p.y), p, in_float);
            // Written as a negation so a NaN error also becomes the worst, rather than being
            // skipped by a failing comparison.
            if (!(err <= worst)) {
                worst = err;
                worst_point = &p;
            }
        }
        const std::string key = std::string(region.function) + "/" + region.type + "/" + region.region;
        const auto bound = bounds.find(key);
        // The row is printed before the assertions, so a region without a bound still shows its
        // measured error, with 0 in the bound column.
        std::printf("%-8s %-7s %-10s %12.3g %10.3g   %.17g", region.function, region.type, region.region, worst,
                    bound == bounds.end() ? 0.0 : bound->second, worst_point->x);
        // Only hypot takes a second argument, so only its rows print y.
        if (std::strcmp(region.function, "hypot") == 0)
            std::printf(", %.17g", worst_point->y);
        std::printf("\n");
        // A region missing from bounds fails here instead of being silently accepted.
        ASSERT_NE(bound, bounds.end()) << "no bound for " << key;
        EXPECT_LE(worst, bound->second) << key << " at x = " << worst_point->x;
    }
}

} // namespace
} // namespace math_test
