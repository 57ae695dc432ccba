// erf and erfc as one core: rational approximations with a fixed offset on five intervals, erf
// directly for small arguments and erfc for larger ones, each turned into the other at the end, so
// that erfc keeps its relative accuracy far into the tail and erf reaches exactly 1.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_ERF_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_ERF_HPP

#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/detail/double_double.hpp>
#include <velto/math/special_functions/fpclassify.hpp>
#include <velto/math/tools/libm.hpp>
#include <velto/math/tools/rational.hpp>

#include <cmath>

namespace velto::math::detail {

// Per interval: Y, a float value carrying the bulk of the result, and P/Q, a small correction.
struct erf_tables {
    // z in [1e-10, 0.5): erf(z) ≈ z·(Y + P(z²)/Q(z²)).
    static constexpr double y0 = 1.044948577880859375;
    static constexpr double p0[5] = {
        0.08343058921465318, -0.3381651344593609, -0.050999073514677744, -0.007727583458021333,
        -0.0003227801209646057,
    };
    static constexpr double q0[5] = {
        1.0, 0.455004033050794, 0.08752226001422525, 0.008585719250744061, 0.000370900071787748,
    };
    // z in [0.5, 1.5), v = z - 0.5.
    static constexpr double y1 = 0.405935764312744140625;
    static constexpr double p1[6] = {
        -0.09809059221628125, 0.17811466584112035, 0.19100369579677542, 0.08889003689678844,
        0.01950490012512188, 0.0018042453829701423,
    };
    static constexpr double q1[7] = {
        1.0, 1.8475907098300222, 1.4262800484551132, 0.5780528048899024, 0.12385097467900864,
        0.011338523357700142, 3.3751147248309467e-06,
    };
    // z in [1.5, 2.5), v = z - 1.5.
    static constexpr double y2 = 0.50672817230224609375;
    static constexpr double p2[6] = {
        -0.024350047620769845, 0.03865403750357072, 0.04394818964209516, 0.017567943631180208,
        0.0032396240629084215, 0.00023583911559688073,
    };
    static constexpr double q2[6] = {
        1.0, 1.5399149494855244, 0.9824037091579202, 0.3257329247824444, 0.05639218374204782,
        0.004103697239789046,
    };
    // z in [2.5, 4.5), v = z - 3.5.
    static constexpr double y3 = 0.5405750274658203125;
    static constexpr double p3[6] = {
        0.0029527671653097167, 0.013738442589635533, 0.008408076155555853, 0.0021282562091461863,
        0.00025026996154479465, 1.1321240664884757e-05,
    };
    static constexpr double q3[6] = {
        1.0, 1.0421781416693843, 0.4425976594815631, 0.09584927263010615, 0.010598290648487654,
        0.00047941126952171447,
    };
    // z in [4.5, limit), v = 1/z.
    static constexpr double y4 = 0.5579090118408203125;
    static constexpr double p4[7] = {
        0.006280571706269649, 0.01753898340524933, -0.21265225287280423, -0.68771768115365,
        -2.5518551727311523, -3.2272945176414374, -2.817540111451338,
    };
    static constexpr double q4[7] = {
        1.0, 2.792577509805753, 11.056723792780016, 15.930646027911795, 22.93673765228806,
        13.506417019180288, 5.484091822386417,
    };
};

// exp(-z²) is taken as exp(-sq)·exp(-err), with sq = z·z rounded and err its rounding error, so
// that the large exponent loses nothing. z = hi + lo with hi holding the leading 26 significand bits:
// the products of the parts are exact, or nearly so for lo·lo, and give err. |err| is at most half
// an ulp of sq (sq < 784), below 2^-43, where exp(-err) and 1 - err round alike: this is that factor.
template <class T>
T exp_rounding_factor(T z) noexcept
{
    const T hi = upper_half(z);
    const T lo = z - hi;
    const T sq = z * z;
    return 1 - (((hi * hi - sq) + 2 * hi * lo) + lo * lo);
}

// For z >= 0: erf(z) below 0.5; erfc(z) from 0.5 up to limit, and 0 beyond. In each branch the
// exponential is called first, so that only z is kept across the call.
template <class T>
T erf_or_erfc(T z, T limit) noexcept
{
    using tables = erf_tables;
    if (z < T(0.5)) {
        // 2/√π as 1.125 plus a small remainder: the constant carries more than a double's digits.
        if (z < T(1e-10))
            return z == 0 ? T(0) : z * T(1.125) + z * T(0.0033791670955125737);
        const T t = z * z;
        return (tools::evaluate_rational(tables::p0, tables::q0, t) + T(tables::y0)) * z;
    }
    if (!(z < limit))
        return 0;
    if (z < T(1.5)) {
        const T e = libm::exp(-(z * z));
        return (e / z) * (tools::evaluate_rational(tables::p1, tables::q1, T(z - T(0.5))) + T(tables::y1));
    }
    const T e = libm::exp(-(z * z));
    T R;
    T y;
    if (z < T(2.5)) {
        R = tools::evaluate_rational(tables::p2, tables::q2, T(z - T(1.5)));
        y = T(tables::y2);
    } else if (z < T(4.5)) {
        R = tools::evaluate_rational(tables::p3, tables::q3, T(z - T(3.5)));
        y = T(tables::y3);
    } else {
        R = tools::evaluate_rational(tables::p4, tables::q4, T(1 / z));
        y = T(tables::y4);
    }
    return ((exp_rounding_factor(z) * e) / z) * (R + y);
}

// erf(z) when invert is false, erfc(z) when it is true.
template <class T>
T erf_imp(T z, bool invert) noexcept
{
    if (fp_isnan(z))
        return policies::raise_domain_error<T>();
    // -0 is not below 0: erf(-0) is +0.
    const bool negative = z < 0;
    if (negative)
        z = -z;
    // Beyond the limit erfc(z) is below every value of interest, and erf(z) rounds to 1.
    const T r = erf_or_erfc(z, invert ? T(28) : T(5.929999828338623046875));
    // The result is a + m·r.
    T m = 1;
    T a = 0;
    if (negative) {
        if (!invert) {
            m = -1;
        } else if (z > T(0.5)) {
            // erfc(-z) = 2 - erfc(z).
            a = 2;
            m = -1;
        } else {
            // erfc(-z) = 1 + erf(z).
            invert = false;
            a = 1;
        }
    }
    // From 0.5 on, r holds the complement of the wanted function.
    if (!(z < T(0.5)))
        invert = !invert;
    if (invert) {
        a += m;
        m = -m;
    }
    return a + m * r;
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_ERF_HPP
