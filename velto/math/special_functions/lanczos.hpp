// The 13-term Lanczos approximation of the gamma function used by tgamma and lgamma.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_LANCZOS_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_LANCZOS_HPP

#include <velto/math/tools/rational.hpp>

namespace velto::math::detail {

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

    // Beyond `limit`, x^12 is evaluated as (1/x)^-12 instead: Horner in y = 1/x from index 0
    // (numerator and denominator are both divided by x^12, which would overflow otherwise).
    template <class T, std::size_t N>
    static T evaluate(const T (&n)[N], T x, T limit) noexcept
    {
        if (x <= limit)
            return tools::evaluate_rational(n, denom, x);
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
        return evaluate(num, x, T(4.31965e25));
    }

    // The sum scaled by exp(-g), for the asymptotic logarithm.
    template <class T>
    static T scaled_sum(T x) noexcept
    {
        return evaluate(scaled_num, x, T(4.76886e25));
    }
};

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_LANCZOS_HPP
