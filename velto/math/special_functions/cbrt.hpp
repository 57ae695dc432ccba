// Real cube root: a polynomial start on [0.5, 1), the exponent divided by three, then Halley's
// iteration (Newton's near overflow), and exact cubes given their exact root.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_CBRT_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_CBRT_HPP

#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/fpclassify.hpp>
#include <velto/math/special_functions/sign.hpp>
#include <velto/math/tools/bits.hpp>
#include <velto/math/tools/precision.hpp>
#include <velto/math/tools/rational.hpp>
#include <velto/math/tools/to_float.hpp>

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
    // The exponents the factor table below covers: every float's, and most doubles'.
    static constexpr int factor_exponent_limit = 150;
};

// 2^(e/3)·correction[(e mod 3) + 2] for frexp exponents e with |e| <= 150, e/3 truncated toward zero
// and the remainder taking the sign of e: exact, as every factor is a correction times a power of two.
// Read from here, it spares the start a division by three and the assembly of the power of two, which
// would take longer than the polynomial.
struct cbrt_factor_table {
    double factor[2 * cbrt_tables::factor_exponent_limit + 1];

    constexpr cbrt_factor_table() : factor()
    {
        for (int e = -cbrt_tables::factor_exponent_limit; e <= cbrt_tables::factor_exponent_limit; ++e) {
            double f = cbrt_tables::correction[e % 3 + 2];
            for (int k = 0; k < e / 3; ++k)
                f *= 2;
            for (int k = 0; k > e / 3; --k)
                f /= 2;
            factor[e + cbrt_tables::factor_exponent_limit] = f;
        }
    }
};

inline constexpr cbrt_factor_table cbrt_factors{};

// The factor for a frexp exponent e.
inline double cbrt_factor(int e) noexcept
{
    if (__builtin_expect(static_cast<unsigned>(e + cbrt_tables::factor_exponent_limit) <=
                             2 * cbrt_tables::factor_exponent_limit,
                         1))
        return cbrt_factors.factor[e + cbrt_tables::factor_exponent_limit];
    return cbrt_tables::correction[e % 3 + 2] * tools::power_of_two(e / 3);
}

// The start of the iteration for a normal x = g0·2^e, 0.5 <= g0 < 1: the polynomial in g0 times
// 2^(e/3) and the correction for e's remainder. frexp and the powers of two are bit operations here,
// and every scaling by a power of two is exact, so P(g0)·2^(e/3)·correction is one rounded product of
// P(g0) and the exact 2^(e/3)·correction.
inline double cbrt_start(double x, int e) noexcept
{
    using tables = cbrt_tables;
    const double g0 = tools::with_exponent_of_half(x);
    return tools::evaluate_polynomial(tables::start, g0) * cbrt_factor(e);
}

// The iteration can end an ulp or two away from a root that is a double, as for cbrt(27). A double
// whose cube is a double has at most 18 significant bits (a significand of m bits, odd, cubes to at
// least 3m - 2), so g rounded to 18 bits is that root when there is one. Its square is exact and its
// cube rounded once: if that equals x, the root is returned. Where the cube is not exact but still
// rounds to x, r is within a third of 2^-53 of the true root, closer than half an ulp, so r is the
// correctly rounded result all the same. The cube cannot overflow: the 18-bit value nearest the root
// of max_value lies below it, by far more than g's error. g is rounded by adding half a unit of its
// 18th bit to its bits and clearing those below: how a tie goes cannot matter, as g is within a few
// ulps of any r that passes.
inline double exact_root_or(double g, double x) noexcept
{
    const double r = tools::rounded_to_18_bits(g);
    return r * r * r == x ? r : g;
}

// One step of Halley's iteration: g·d, and whether d is further from 1 than the tolerance. (1 - d is
// exact near 1, so |1 - d| > tolerance is d outside [1 - tolerance, 1 + tolerance], a NaN aside.)
inline double halley_step(double g, double x, bool& again) noexcept
{
    const double g3 = g * g * g;
    const double d = (g3 + x + x) / (2 * g3 + x);
    again = d < 1 - cbrt_tables::tolerance || d > 1 + cbrt_tables::tolerance;
    return g * d;
}

// Halley's iteration from g, until a step's d is within the tolerance of 1.
inline double more_halley_steps(double g, double x) noexcept
{
    bool again;
    do
        g = halley_step(g, x, again);
    while (again);
    return g;
}

// frexp's exponent of a normal x.
inline int cbrt_exponent(double x) noexcept
{
    return static_cast<int>((tools::high_word(x) >> 20) & 0x7FF) - 1022;
}

// The cube root of a positive normal x. Above exponent 1020 (frexp's) g³ in Halley's step could
// overflow, and Newton's step in a form that never builds g³ takes over.
inline double cbrt_of_normal(double x) noexcept
{
    const int e = cbrt_exponent(x);
    double g = cbrt_start(x, e);
    if (e < cbrt_tables::halley_max_exponent) {
        g = more_halley_steps(g, x);
    } else {
        double d;
        do {
            const double g2 = g * g;
            d = (g2 - x / g) / (2 * g + x / g2);
            g -= d;
        } while (g * cbrt_tables::tolerance < tools::abs(d));
    }
    return exact_root_or(g, x);
}

// The arguments the usual path below leaves: subnormal ones, the top binades, and any whose
// first Halley step would not end the iteration. The cube of a subnormal root estimate keeps only as
// many bits as x has, and Halley's step would converge on that: up to 2^-19 away for the smallest x.
// Such an x is taken as x·2^54 instead, which is normal and whose root is exactly 2^18 times the
// wanted one. Out of line, and a tail call of the usual path, so that it holds no register for them.
[[gnu::noinline]] inline double cbrt_unusual(double x) noexcept
{
    const double magnitude = tools::abs(x);
    const double root = magnitude < tools::min_value<double>() ? cbrt_of_normal(magnitude * 0x1p54) * 0x1p-18
                                                               : cbrt_of_normal(magnitude);
    return copysign_imp(root, x);
}

inline double cbrt_imp(double x) noexcept
{
    // The usual path: a normal x below 2^1021, whose start is within 1.3e-6 of the root, below the
    // tolerance, so that the first Halley step ends the iteration. frexp's exponent is -1021 for the
    // smallest normal magnitude, and the bits of zeros and subnormals read as -1022.
    const int e = static_cast<int>((tools::high_word(x) >> 20) & 0x7FF) - 1022;
    if (static_cast<unsigned>(e + 1021) >= static_cast<unsigned>(cbrt_tables::halley_max_exponent + 1021)) {
        if (fp_isnan(x))
            return policies::raise_domain_error<double>();
        if (x == 0 || fp_isinf(x))
            return x;
        return cbrt_unusual(x);
    }
    const double magnitude = tools::abs(x);
    bool again;
    const double g = halley_step(cbrt_start(magnitude, e), magnitude, again);
    if (again)
        return cbrt_unusual(x);
    return copysign_imp(exact_root_or(g, magnitude), x);
}

// The float library's: the argument widened to double, whose every float value is normal, and the
// double root rounded once, without the search for an exact root, which cannot change the float: the
// root r it would return has at most 18 significant bits, so it is a float, and g is within a few
// ulps of double of it, so g rounds to r.
[[gnu::noinline]] inline float cbrt_unusual(float x) noexcept
{
    const double magnitude = tools::abs(static_cast<double>(x));
    const double g = more_halley_steps(cbrt_start(magnitude, cbrt_exponent(magnitude)), magnitude);
    return copysign_imp(static_cast<float>(g), x);
}

// The same value, reached sooner where that is safe (tools/to_float.hpp): the start polynomial by
// Estrin's scheme, whose chain is shorter, and Halley's step with x + x formed beside g³. The start
// is within 1.3e-6 of the root either way, so one step takes this g within 2^-50 of it, and the
// double algorithm's within 2^-51.
inline float cbrt_imp(float x) noexcept
{
    using tables = cbrt_tables;
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Zeros, subnormals, infinities and NaNs apart. A subnormal float has no exponent of its own in
    // its bits; the double algorithm takes it.
    const int biased_exponent = static_cast<int>((bits >> 23) & 0xFF);
    if (static_cast<unsigned>(biased_exponent - 1) >= 254u) {
        if (fp_isnan(x))
            return policies::raise_domain_error<float>();
        if (x == 0 || fp_isinf(x))
            return x;
        return cbrt_unusual(x);
    }
    const double widened = x;
    const double magnitude = tools::abs(widened);
    const double g0 = tools::with_exponent_of_half(widened);
    const double t = g0 * g0;
    const double p = (tables::start[0] + tables::start[1] * g0) + t * (tables::start[2] + tables::start[3] * g0) +
                     (t * t) * (tables::start[4] + tables::start[5] * g0);
    const double g = p * cbrt_factors.factor[biased_exponent - 126 + tables::factor_exponent_limit];
    const double g3 = g * g * g;
    const double root = g * ((g3 + (magnitude + magnitude)) / (2 * g3 + magnitude));
    if (tools::rounds_to_float_as_neighbours(root))
        return copysign_imp(static_cast<float>(root), x);
    return cbrt_unusual(x);
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_CBRT_HPP
