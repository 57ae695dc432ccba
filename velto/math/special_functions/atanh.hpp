// Inverse hyperbolic tangent.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_ATANH_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_ATANH_HPP

#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/fpclassify.hpp>
#include <velto/math/tools/bits.hpp>
#include <velto/math/tools/log.hpp>
#include <velto/math/tools/precision.hpp>

namespace velto::math::detail {

// The domain and pole errors, in their order; out of line, as the arguments that get here are rare.
template <class T>
[[gnu::noinline]] T atanh_beyond_range(T x) noexcept
{
    if (x < -1 || x > 1 || fp_isnan(x))
        return policies::raise_domain_error<T>();
    // Within one epsilon of ±1 the result is beyond range.
    if (x < -1 + tools::epsilon<T>())
        return -policies::raise_overflow_error<T>();
    return policies::raise_overflow_error<T>();
}

// For 2^-13 <= |x| <= 1 - epsilon: below 0.5 (log1p(x) - log1p(-x))·0.5, above log((x + 1)/(1 - x))·0.5,
// which is log((x + 1)/(1 - x)) - log(1) halved. Either is a difference of two logarithms, which are
// computed at once.
inline double atanh_by_logarithms(double x) noexcept
{
    using tools::double2;
    double2 u, delta;
    if (tools::abs(x) < 0.5) {
        const double2 one = {1, 1};
        const double2 plus_minus_x = {x, -x};
        u = one + plus_minus_x;
        delta = (one - u) + plus_minus_x;
    } else {
        u = double2{(x + 1) / (1 - x), 1};
        delta = double2{0, 0};
    }
    const double2 logs = tools::detail::log_of_sums(u, delta);
    return (logs[0] - logs[1]) * 0.5;
}

// atanh(x) for a float x with 2^-13 <= |x| < 1 by the same formulas with the float logarithm
// (tools/log.hpp): within 2^-43 of the result, for a result that is rounded to float where that is
// safe (tools/to_float.hpp). The logarithms of 1 + x and 1 - x, exact in double, cannot cancel:
// they have opposite signs.
inline double atanh_for_float(double x) noexcept
{
    using tools::double2;
    const double2 u = tools::abs(x) < 0.5 ? double2{1 + x, 1 - x} : double2{(x + 1) / (1 - x), 1};
    const double2 logs = tools::log_for_float(u);
    return (logs[0] - logs[1]) * 0.5;
}

template <class T>
T atanh_imp(T x) noexcept
{
    if (!(tools::abs(x) <= 1 - tools::epsilon<T>()))
        return atanh_beyond_range(x);
    if (tools::abs(x) >= tools::forth_root_epsilon<T>())
        return atanh_by_logarithms(x);
    if (tools::abs(x) >= tools::root_epsilon<T>())
        return ((x * x) * x) / 3 + x;
    return x;
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_ATANH_HPP
