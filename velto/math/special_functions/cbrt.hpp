// Real cube root: a polynomial start on [0.5, 1), the exponent divided by three, then Halley's
// iteration (Newton's near overflow), and exact cubes given their exact root.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_CBRT_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_CBRT_HPP

#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/fpclassify.hpp>
#include <velto/math/tools/libm.hpp>
#include <velto/math/tools/precision.hpp>
#include <velto/math/tools/rational.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace velto::math::detail {

struct cbrt_tables {
    // Cube root on [0.5, 1), index = power.
    static constexpr double start[6] = {
        0.37568269008611815, 1.3304968705558025, -1.4897101632445036,
        1.2875573098219835,  -0.6398703759826468, 0.13584489959258636,
    };
    // 2^(k/3) for k = -2..2, indexed by k + 2.
    static constexpr double correction[5] = {
        0.6299605249474366, 0.7937005259840998, 1.0, 1.2599210498948732, 1.5874010519681996,
    };
    static constexpr double tolerance = 0x1p-19;
    // Above this exponent g³ in Halley's step could overflow.
    static constexpr int halley_max_exponent = 1021;
    // Veltkamp's splitting constant for 53 - 35 = 18 significant bits.
    static constexpr double split_18_bits = 0x1p35 + 1;
};

// 2^k for 0 <= k < 64, exactly: the value of the unsigned 64-bit integer 1 << k, built from its bits
// (on i686 a conversion from a 64-bit integer would go through the x87 unit).
inline double exact_power_of_two(int k) noexcept
{
    const std::uint64_t bits = static_cast<std::uint64_t>(1023 + k) << 52;
    double result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

template <class T>
T cbrt_imp(T x) noexcept
{
    using tables = cbrt_tables;
    const int c = fp_classify(x);
    if (c == fp_infinite || c == fp_zero)
        return x;
    if (c == fp_nan)
        return policies::raise_domain_error<T>();
    T sign = 1;
    if (x < 0) {
        x = -x;
        sign = -1;
    }
    // The cube of a subnormal root estimate keeps only as many bits as x has, and Halley's step would
    // converge on that: up to 2^-19 away for the smallest x. Work on x·2^54 instead, which is normal
    // and whose root is exactly 2^18 times the wanted one.
    T scale = 1;
    if (x < tools::min_value<T>()) {
        x *= T(0x1p54);
        scale = T(0x1p-18);
    }
    int e;
    T g = libm::frexp(x, &e);
    const int e0 = e;
    g = tools::evaluate_polynomial(tables::start, g);
    const int e3 = e / 3;
    if (e3 > -64 && e3 < 64) {
        if (e3 > 0)
            g *= exact_power_of_two(e3);
        else
            g /= exact_power_of_two(-e3);
    } else {
        g = libm::ldexp(g, e3);
    }
    g *= tables::correction[e % 3 + 2];
    if (e0 < tables::halley_max_exponent) {
        T d;
        do {
            const T g3 = g * g * g;
            d = (g3 + x + x) / (2 * g3 + x);
            g *= d;
        } while (std::fabs(1 - d) > T(tables::tolerance));
    } else {
        // Near overflow: Newton's step in a form that never builds g³.
        T d;
        do {
            const T g2 = g * g;
            d = (g2 - x / g) / (2 * g + x / g2);
            g -= d;
        } while (g * T(tables::tolerance) < std::fabs(d));
    }
    // The iteration can end an ulp or two away from a root that is a double, as for cbrt(27). A double
    // whose cube is a double has at most 18 significant bits (a significand of m bits, odd, cubes to
    // at least 3m - 2), so g rounded to 18 bits is that root when there is one. Its square is exact
    // and its cube rounded once: if that equals x, the root is returned. Where the cube is not exact
    // but still rounds to x, r is within a third of 2^-53 of the true root, closer than half an ulp,
    // so r is the correctly rounded result all the same. The cube cannot overflow: the 18-bit value
    // nearest the root of max_value lies below it, by far more than g's error.
    const T split = g * T(tables::split_18_bits);
    const T r = split - (split - g);
    if (r * r * r == x)
        g = r;
    return sign * g * scale;
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_CBRT_HPP
