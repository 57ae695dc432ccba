// Γ(x) and log|Γ(x)|: factorials for whole arguments, the 13-term Lanczos approximation, a
// reciprocal expansion for tiny arguments, the reflection formula for negative ones, and rational
// approximations of log Γ near 1 and 2.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_GAMMA_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_GAMMA_HPP

#include <velto/detail/check.hpp>
#include <velto/math/constants/constants.hpp>
#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/detail/double_double.hpp>
#include <velto/math/special_functions/detail/extended_log.hpp>
#include <velto/math/special_functions/detail/lgamma_small.hpp>
#include <velto/math/special_functions/fpclassify.hpp>
#include <velto/math/special_functions/factorials.hpp>
#include <velto/math/special_functions/lanczos.hpp>
#include <velto/math/tools/libm.hpp>
#include <velto/math/tools/log.hpp>
#include <velto/math/tools/precision.hpp>

#include <emmintrin.h>

#include <cmath>

namespace velto::math::detail {

// z·sin(πz), for the reflection formula. The sine is taken of the distance to the nearest whole
// number, which keeps full accuracy near the poles where sin(πz) itself would lose it.
template <class T>
T sinpx(T z) noexcept
{
    const T a = std::fabs(z);
    T fl = libm::floor(a);
    T dist;
    T sign;
    // fl is odd when fl/2 (exact) is not whole.
    if (!fp_is_whole(T(fl * T(0.5)))) {
        fl += 1;
        dist = fl - a;
        sign = -1;
    } else {
        dist = a - fl;
        sign = 1;
    }
    VELTO_CHECK_AT(fl >= 0, "velto/math/special_functions/gamma", 104);
    if (dist > T(0.5))
        dist = 1 - dist;
    return libm::sin(dist * constants::pi<T>()) * (sign * a);
}

// -1, 0 or +1 by the sign bit of a non-zero p.
template <class T>
T sign_of(T p) noexcept
{
    if (p == 0)
        return T(0);
    return fp_signbit(p) ? T(-1) : T(1);
}

// Γ(z) for z >= 130, where the power zgh^(z-0.5)/e^zgh may overflow. Out of line, as the other
// paths out of the usual range are: values they keep across their calls would otherwise make every
// caller save registers on the way in (x86_64 Windows keeps xmm6-xmm15 across calls).
template <class T>
[[gnu::noinline]] T gamma_large(T z) noexcept
{
    T p = lanczos13::sum(z);
    const T zgh = (z + T(lanczos13::g)) - T(0.5);
    const T lzgh = libm::log(zgh);
    if (z * lzgh > tools::log_max_value<T>()) {
        // zgh^(z-0.5) alone would overflow: take it as two halves and check before joining them.
        if ((lzgh * z) * T(0.5) > tools::log_max_value<T>())
            return sign_of(p) * policies::raise_overflow_error<T>();
        const T hp = libm::pow(zgh, (z * T(0.5)) - T(0.25));
        p = (hp / libm::exp(zgh)) * p;
        if (p > tools::max_value<T>() / hp)
            return sign_of(p) * policies::raise_overflow_error<T>();
        return hp * p;
    }
    return (libm::pow(zgh, z - T(0.5)) / libm::exp(zgh)) * p;
}

// Γ(z) for z > 0, or z > -20 and not a pole.
template <class T>
T gamma_imp(T z) noexcept
{
    // Γ(z) = Γ(z+n)/(z(z+1)...(z+n-1)), at most 20 factors: multiplied up, with the rounding error
    // of each step carried along, and divided out once.
    T factors = 1;
    if (z < 0) {
        T factors_lo = 0;
        while (z < 0) {
            const T product = factors * z;
            factors_lo = factors_lo * z + product_error(factors, z, product);
            factors = product;
            z += 1;
        }
        factors += factors_lo;
    }
    if (fp_is_whole(z) && z < 170) {
        const int n = static_cast<int>(z);
        return unchecked_factorial(static_cast<unsigned>(n - 1)) / factors;
    }
    if (z < tools::root_epsilon<T>()) {
        // Γ(z) ≈ 1/z - γ; below 1/max_value even 1/z is out of range.
        T p = 1;
        if (z < 1 / tools::max_value<T>())
            p = policies::raise_overflow_error<T>();
        return (1 / z - constants::euler<T>()) * p / factors;
    }
    // z·log(zgh) can exceed log_max_value only from z = 130 on (130·log(135.5) ≈ 638 < 709), and
    // z was not shifted there.
    if (z >= 130)
        return gamma_large(z);
    // Below, the power zgh^(z-0.5)/e^zgh is one exponential of its logarithm, taken to double_double.
    // The sum over the factors (exact when there are none) is formed beside the exponential.
    const double_double y = lanczos13::log_power(z);
    const T scale = lanczos13::moderate_sum(z) / factors;
    const T power = libm::exp(y.hi);
    return (power + power * y.lo) * scale;
}

template <class T>
T tgamma_imp(T z) noexcept
{
    using std::fabs;
    // A NaN is no error; z + z returns it quiet, as any arithmetic would.
    if (fp_isnan(z))
        return z + z;
    if (z <= 0 && fp_is_whole(z))
        return policies::raise_pole_error<T>();
    if (z <= -20) {
        // Reflection: Γ(z) = -π / (Γ(-z)·z·sin(πz)).
        T result = gamma_imp(T(-z)) * sinpx(z);
        VELTO_CHECK_AT((fabs(result) > 1) || (tools::max_value<T>() * fabs(result) > velto::math::constants::pi<T>()),
                       "velto/math/special_functions/gamma", 233);
        result = -constants::pi<T>() / result;
        if (result == 0)
            return policies::raise_underflow_error<T>();
        return result;
    }
    return gamma_imp(z);
}

// log Γ(z) = log L(z) + (z - 0.5)·log(zgh) - zgh for non-whole z in [15, 100), which is log G(z)
// without its exp and pow; both logarithms are taken at once (extended_log.hpp). With
// log(zgh) = head + tail + log(1 + t), only (z - 0.5)·head needs an exact product: the other terms
// are below 0.8 and their rounding, times z - 0.5, stays below a hundredth of the result's ulp. zgh
// is taken exactly, as (z + g) - 0.5 plus the rounding error of z + g.
template <class T>
T lgamma_lanczos(T z) noexcept
{
    constexpr T g = lanczos13::g;
    const T sum = z + g;
    const T sum_lo = fast_sum_error(z, g, sum);
    // Both exact: 1/2 is a multiple of the ulps of z and sum.
    const T zgh = sum - T(0.5);
    const T w = z - T(0.5);
    const log_reduction l = reduce_log(_mm_set_pd(lanczos13::moderate_sum(z), zgh));
    // The series comes last: it has the longest chain.
    const __m128d small = (l.tail + l.t) + log1p_minus_identity(l.t);
    // w·head as the exact product p of their 26-bit upper halves plus the rest, below 2^-24 of p, whose
    // rounding is negligible.
    const T head = low_lane(l.head);
    const T head_upper = upper_half(head);
    const T w_upper = upper_half(w);
    const T p = w_upper * head_upper;
    const T p_rest = (w - w_upper) * head_upper + w * (head - head_upper);
    // p > 2.9·w > zgh.
    const T y = p - zgh;
    const T y_lo = fast_sum_error(p, -zgh, y);
    // w·small is below 0.8. To first order, zgh's missing sum_lo adds w·sum_lo/zgh - sum_lo =
    // -g·sum_lo/zgh.
    const T rest = ((y_lo + p_rest) - g * sum_lo / zgh) + w * low_lane(small);
    // The sum's logarithm joins last: its head (below 2) exactly, then its small part.
    const T log_sum_head = high_lane(l.head);
    const T top = y + log_sum_head;
    return top + ((fast_sum_error(y, log_sum_head, top) + rest) + high_lane(small));
}

// log Γ(z) for z >= 100: Lanczos in logarithmic form; beyond 20/epsilon the correction no longer
// reaches the result.
template <class T>
[[gnu::noinline]] T lgamma_asymptotic(T z) noexcept
{
    const T zgh = (z + T(lanczos13::g)) - T(0.5);
    T result = (libm::log(zgh) - 1) * (z - T(0.5));
    if (result * tools::epsilon<T>() < 20)
        result += libm::log(lanczos13::scaled_sum(z));
    return result;
}

// log Γ(z) for z in [15, 2^100], for results rounded to float (tools/to_float.hpp): Stirling's
// series to its z^-7 term, whose remainder, below 1/(1188·z^9), is under 2^-50 of log Γ(15), with one
// logarithm. Its rounding errors, times the cancellation of (z - 0.5)·log z against z (at most 1.8),
// stay below 2^-47 of the result.
inline double lgamma_stirling_for_float(double z) noexcept
{
    const double w = 1 / z;
    const double w2 = w * w;
    const double series = w * (1.0 / 12 + w2 * (-1.0 / 360 + w2 * (1.0 / 1260 + w2 * (-1.0 / 1680))));
    // log √(2π)
    constexpr double half_log_two_pi = 0.91893853320467274;
    return ((z - 0.5) * tools::log_of_finite(z) - z) + (half_log_two_pi + series);
}

// log|Γ(z)| for z > -root_epsilon (the sign of Γ is not needed by any caller).
template <class T>
T lgamma_core(T z) noexcept
{
    if (z < tools::root_epsilon<T>()) {
        if (z == 0)
            return policies::raise_pole_error<T>();
        if (4 * std::fabs(z) < tools::epsilon<T>())
            return -libm::log(std::fabs(z));
        return libm::log(std::fabs(1 / z - constants::euler<T>()));
    }
    if (z < 15)
        return lgamma_small_imp(z, T(z - 1), T(z - 2));
    if (z < 100) {
        // log of the gamma core: of its factorial for whole z, else of L(z)·zgh^(z-0.5)/e^zgh taken
        // as a sum of logarithms, which needs no exp and no pow.
        if (fp_is_whole(z))
            return libm::log(unchecked_factorial(static_cast<unsigned>(static_cast<int>(z) - 1)));
        return lgamma_lanczos(z);
    }
    return lgamma_asymptotic(z);
}

// log|Γ(z)| for z <= -root_epsilon. Out of line, as is lgamma_asymptotic: values they keep across
// their calls would otherwise make every caller save registers on the way in (x86_64 Windows keeps
// xmm6-xmm15 across calls), on the paths that need none.
template <class T>
[[gnu::noinline]] T lgamma_reflected(T z) noexcept
{
    if (fp_is_whole(z))
        return policies::raise_pole_error<T>();
    // Reflection: log|Γ(z)| = log π - log|Γ(-z)| - log|z·sin(πz)|.
    T t = sinpx(z);
    if (t < 0)
        t = -t;
    return (libm::log(constants::pi<T>()) - lgamma_core(T(-z))) - libm::log(t);
}

template <class T>
T lgamma_imp(T z) noexcept
{
    if (z <= -tools::root_epsilon<T>())
        return lgamma_reflected(z);
    return lgamma_core(z);
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_GAMMA_HPP
