// Γ(x) and log|Γ(x)|: factorials for whole arguments, the 13-term Lanczos approximation, a
// reciprocal expansion for tiny arguments, the reflection formula for negative ones, and rational
// approximations of log Γ near 1 and 2.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_GAMMA_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_GAMMA_HPP

#include <velto/detail/check.hpp>
#include <velto/math/constants/constants.hpp>
#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/detail/lgamma_small.hpp>
#include <velto/math/special_functions/fpclassify.hpp>
#include <velto/math/special_functions/factorials.hpp>
#include <velto/math/special_functions/lanczos.hpp>
#include <velto/math/tools/libm.hpp>
#include <velto/math/tools/precision.hpp>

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
    if (libm::fmod(fl, T(2)) != 0) {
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

// Γ(z) for z > 0, or z > -20 and not a pole.
template <class T>
T gamma_imp(T z) noexcept
{
    T p = 1;
    if (z <= 0) {
        // Γ(z) = Γ(z+1)/z, at most 20 times.
        while (z < 0) {
            p /= z;
            z += 1;
        }
    }
    if (fp_is_whole(z) && z < 170) {
        const int n = static_cast<int>(z);
        return p * unchecked_factorial(static_cast<unsigned>(n - 1));
    }
    if (z < tools::root_epsilon<T>()) {
        // Γ(z) ≈ 1/z - γ; below 1/max_value even 1/z is out of range.
        if (z < 1 / tools::max_value<T>())
            p = policies::raise_overflow_error<T>();
        return (1 / z - constants::euler<T>()) * p;
    }
    p = lanczos13::sum(z) * p;
    const T zgh = (z + T(lanczos13::g)) - T(0.5);
    // z·log(zgh) can exceed log_max_value only from z = 130 on (130·log(135.5) ≈ 638 < 709): below,
    // the logarithm would decide nothing, so it is not computed.
    const T lzgh = z < 130 ? T(0) : libm::log(zgh);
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
    if (z < 100)
        return libm::log(gamma_imp(z));
    // Lanczos in logarithmic form; beyond 20/epsilon the correction no longer reaches the result.
    const T zgh = (z + T(lanczos13::g)) - T(0.5);
    T result = (libm::log(zgh) - 1) * (z - T(0.5));
    if (result * tools::epsilon<T>() < 20)
        result += libm::log(lanczos13::scaled_sum(z));
    return result;
}

template <class T>
T lgamma_imp(T z) noexcept
{
    if (z <= -tools::root_epsilon<T>()) {
        if (fp_is_whole(z))
            return policies::raise_pole_error<T>();
        // Reflection: log|Γ(z)| = log π - log|Γ(-z)| - log|z·sin(πz)|.
        T t = sinpx(z);
        if (t < 0)
            t = -t;
        return (libm::log(constants::pi<T>()) - lgamma_core(T(-z))) - libm::log(t);
    }
    return lgamma_core(z);
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_GAMMA_HPP
