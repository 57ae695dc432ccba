// The 13-term Lanczos approximation of the gamma function used by tgamma and lgamma.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_LANCZOS_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_LANCZOS_HPP

#include <velto/math/special_functions/detail/double_double.hpp>
#include <velto/math/special_functions/detail/extended_log.hpp>

#include <emmintrin.h>

#include <cstddef>

namespace velto::math::detail {

// Two coefficient tables side by side, for evaluating two polynomials in the two lanes of one
// register.
struct lane_pairs {
    alignas(16) double c[13][2];
};

constexpr lane_pairs pair_lanes(const double (&low)[13], const double (&high)[13]) noexcept
{
    lane_pairs p{};
    for (std::size_t i = 0; i < 13; ++i) {
        p.c[i][0] = low[i];
        p.c[i][1] = high[i];
    }
    return p;
}

struct lanczos13 {
    // The shift g, a double exactly: 0x30328B73 × 2^-27.
    static constexpr double g = 6.024680040776729583740234375;

    // Index i is the coefficient of x^i. The denominator is x(x+1)...(x+11) expanded; both sums
    // share it.
    static constexpr double num[13] = {
        23531376880.41076, 42919803642.6491, 35711959237.35567, 17921034426.03721,
        6039542586.352028, 1439720407.3117216, 248874557.86205417, 31426415.585400194,
        2876370.6289353725, 186056.26539522348, 8071.672002365816, 210.82427775157936,
        2.5066282746310002,
    };
    static constexpr double denom[13] = {
        0.0, 39916800.0, 120543840.0, 150917976.0, 105258076.0, 45995730.0, 13339535.0,
        2637558.0, 357423.0, 32670.0, 1925.0, 66.0, 1.0,
    };
    static constexpr double scaled_num[13] = {
        56906521.913471565, 103794043.11634454, 86363131.2881386, 43338889.32467614,
        14605578.087685067, 3481712.154980646, 601859.6171681099, 75999.29304014542,
        6955.999602515376, 449.9445569063168, 19.519927882476175, 0.5098416655656676,
        0.006061842346248907,
    };

    static constexpr lane_pairs sum_pairs = pair_lanes(num, denom);
    static constexpr lane_pairs scaled_sum_pairs = pair_lanes(scaled_num, denom);

    // Numerator over denominator, each by Horner's rule in x² over its even and its odd
    // coefficients, joined as even + odd·x: the order of operations the sums are defined with. The
    // four chains run in the lanes of two registers, numerator low and denominator high, with the
    // same multiply and add per lane as the scalar rule, so every lane rounds as it would.
    static double horner_ratio(const lane_pairs& p, double x) noexcept
    {
        const __m128d x1 = _mm_set1_pd(x);
        const __m128d t = x1 * x1;
        const auto c = [&](std::size_t i) { return _mm_load_pd(p.c[i]); };
        __m128d even = c(12);
        __m128d odd = c(11);
        // Unrolled: the loop's counting and branching would cost as much as its four operations.
#pragma GCC unroll 5
        for (std::size_t i = 11; i >= 3; i -= 2) {
            even = even * t + c(i - 1);
            odd = odd * t + c(i - 2);
        }
        even = even * t + c(0);
        const __m128d r = even + odd * x1;
        return _mm_cvtsd_f64(r) / _mm_cvtsd_f64(_mm_unpackhi_pd(r, r));
    }

    // Beyond `limit`, x^12 is evaluated as (1/x)^-12 instead: Horner in y = 1/x from index 0
    // (numerator and denominator are both divided by x^12, which would overflow otherwise).
    template <class T, std::size_t N>
    static T evaluate(const T (&n)[N], const lane_pairs& pairs, T x, T limit) noexcept
    {
        if (x <= limit)
            return horner_ratio(pairs, x);
        const T y = 1 / x;
        T top = n[0];
        T bottom = denom[0];
        for (std::size_t i = 1; i < N; ++i) {
            top = top * y + n[i];
            bottom = bottom * y + denom[i];
        }
        return top / bottom;
    }

    template <class T>
    static T sum(T x) noexcept
    {
        return evaluate(num, sum_pairs, x, T(4.31965e25));
    }

    // The sum for x <= 4.31965e25, where callers know it: without the other branch, whose registers
    // a caller would otherwise save and restore on every call.
    static double moderate_sum(double x) noexcept
    {
        return horner_ratio(sum_pairs, x);
    }

    // The sum scaled by exp(-g), for the asymptotic logarithm.
    template <class T>
    static T scaled_sum(T x) noexcept
    {
        return evaluate(scaled_num, scaled_sum_pairs, x, T(4.76886e25));
    }

    // y = (z - 1/2)·log(zgh) - zgh, zgh = z + g - 1/2: the logarithm of the approximation's power
    // zgh^(z-1/2)/e^zgh, for 0 < z < 2^52. Returned as a double_double: y reaches several hundred, and
    // the rounding of a double there would be magnified by exp or survive into log Γ. zgh is taken
    // exactly, as the double (z + g) - 1/2 plus the rounding error of z + g, and so is z - 1/2.
    static double_double log_power(double z) noexcept
    {
        // z + g = sum + sum_lo exactly; the larger addend first.
        const double larger = z > g ? z : g;
        const double smaller = z > g ? g : z;
        const double sum = larger + smaller;
        const double sum_lo = fast_sum_error(larger, smaller, sum);
        // Exact: sum >= g > 4, and 1/2 is a multiple of its ulp.
        const double zgh = sum - 0.5;
        // w + w_lo = z - 1/2 exactly. z - 1/2 rounds only for z < 1/4, where this is the error term
        // of a fast two-sum (|-1/2| > z); elsewhere -1/2 - w is -z and w_lo is 0.
        const double w = z - 0.5;
        const double w_lo = (-0.5 - w) + z;
        const double_double l = log_extended(zgh);
        const double p = w * l.hi;
        const double p_lo = product_error(w, l.hi, p);
        const double y = p - zgh;
        const double y_lo = sum_error(p, -zgh, y);
        // To first order, zgh's missing sum_lo adds w·sum_lo/zgh - sum_lo = -g·sum_lo/zgh.
        return {y, ((y_lo + p_lo) + (w * l.lo + w_lo * l.hi)) - g * sum_lo / zgh};
    }
};

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_LANCZOS_HPP
