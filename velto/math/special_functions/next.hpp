// Stepping to the neighbouring representable value by exponent arithmetic, exact for subnormals.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_NEXT_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_NEXT_HPP

#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/fpclassify.hpp>
#include <velto/math/tools/precision.hpp>

#include <cmath>
#include <limits>

#include <xmmintrin.h>

namespace velto::math::detail {

// The step away from zero, read afresh at every use: with flush-to-zero (MXCSR bit 15) or
// denormals-are-zero (bit 6) set, no subnormal can be reached or kept, so the step is the smallest
// normal value.
template <class T>
T smallest_step() noexcept
{
    constexpr unsigned flush_to_zero = 0x8000u;
    constexpr unsigned denormals_are_zero = 0x40u;
    if ((_mm_getcsr() & (flush_to_zero | denormals_are_zero)) != 0)
        return tools::min_value<T>();
    return tools::denorm_min<T>();
}

// Below this magnitude a step of a normal value is a subnormal: such values are scaled up by
// 2^(2·digits), stepped, and scaled back, so the step never depends on subnormal arithmetic.
template <class T>
T rescale_bound() noexcept
{
    // Computed once, on first use, under the run-time's thread-safe initialisation of statics.
    static const T bound = std::ldexp(tools::min_value<T>(), tools::digits<T>() + 1);
    return bound;
}

// 2^k, or 0 where 2^k is below the smallest subnormal. The run-time's ldexp would round such powers
// to 0 as well, but report the underflow in errno; stepping near zero sets no errno.
template <class T>
T step_of_exponent(int k) noexcept
{
    if (k < std::numeric_limits<T>::min_exponent - tools::digits<T>())
        return T(0);
    return std::ldexp(T(1), k);
}

template <class T>
T float_next(T v) noexcept
{
    constexpr int scale = 2 * tools::digits<T>();
    const int c = fp_classify(v);
    if (c == fp_nan)
        return policies::raise_domain_error<T>();
    if (c == fp_infinite)
        return v < 0 ? -tools::max_value<T>() : v;
    if (v >= tools::max_value<T>())
        return policies::raise_overflow_error<T>();
    if (v == 0)
        return smallest_step<T>();
    // Not for -min_value: its upward neighbour is subnormal, which the scaled-back value would miss.
    if (c == fp_normal && std::fabs(v) < rescale_bound<T>() && v != -tools::min_value<T>())
        return std::ldexp(float_next(T(std::ldexp(v, scale))), -scale);
    int e;
    const T m = std::frexp(v, &e);
    // Just above a negative power of two the spacing is half the spacing below it.
    if (m == T(-0.5))
        --e;
    T d = step_of_exponent<T>(e - tools::digits<T>());
    if (d == 0)
        d = smallest_step<T>();
    return v + d;
}

template <class T>
T float_prior(T v) noexcept
{
    constexpr int scale = 2 * tools::digits<T>();
    const int c = fp_classify(v);
    if (c == fp_nan)
        return policies::raise_domain_error<T>();
    if (c == fp_infinite)
        return v > 0 ? tools::max_value<T>() : v;
    if (v <= -tools::max_value<T>())
        return -policies::raise_overflow_error<T>();
    if (v == 0)
        return -smallest_step<T>();
    if (c == fp_normal && std::fabs(v) < rescale_bound<T>() && v != tools::min_value<T>())
        return std::ldexp(float_prior(T(std::ldexp(v, scale))), -scale);
    int e;
    const T m = std::frexp(v, &e);
    if (m == T(0.5))
        --e;
    T d = step_of_exponent<T>(e - tools::digits<T>());
    if (d == 0)
        d = smallest_step<T>();
    return v - d;
}

// x = y gives x, so that nextafter(-0.0, +0.0) is -0.0; a NaN direction steps x downward.
template <class T>
T nextafter_imp(T x, T y) noexcept
{
    if (x < y)
        return float_next(x);
    if (x == y)
        return x;
    return float_prior(x);
}

// The direction is compared in long double; the step is one of x's own type.
template <class T>
T nexttoward_imp(T x, long double y) noexcept
{
    const long double wide = x;
    if (wide < y)
        return float_next(x);
    if (wide == y)
        return x;
    return float_prior(x);
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_NEXT_HPP
