// Stepping to the neighbouring representable value. Away from zero and the subnormal range, the
// neighbour of a finite value is the next bit pattern; at and below the smallest normal magnitude
// the step is added arithmetically, so that it follows the flush-to-zero and denormals-are-zero
// state of the processor.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_NEXT_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_NEXT_HPP

#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/fpclassify.hpp>
#include <velto/math/tools/precision.hpp>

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

// A step of v that the next bit pattern does not give, or that is an error: NaNs, infinities, the
// step beyond max_value, and the steps at and below the smallest normal magnitude (zeros, subnormals,
// and the smallest normal toward zero). Those add the smallest step arithmetically: exact while
// subnormals are kept (the sum of two values that far down needs no rounding; -2^-1074 + 2^-1074
// is +0), flushed as the processor flushes otherwise. Out of line: the common case needs no frame.
template <class T>
[[gnu::noinline]] T step_special(T v, bool up) noexcept
{
    if (fp_isnan(v))
        return policies::raise_domain_error<T>();
    if (fp_isinf(v)) {
        if (up)
            return v < 0 ? -tools::max_value<T>() : v;
        return v > 0 ? tools::max_value<T>() : v;
    }
    if (up && v >= tools::max_value<T>())
        return policies::raise_overflow_error<T>();
    if (!up && v <= -tools::max_value<T>())
        return -policies::raise_overflow_error<T>();
    const bool toward_zero = fp_signbit(v) == up;
    if (fp_isnormal(v) && !toward_zero)
        return from_bits<T>(to_bits(v) + 1);
    return up ? v + smallest_step<T>() : v - smallest_step<T>();
}

// One step upward (`up`) or downward. Between the smallest normal magnitude and max_value the
// neighbour is the next bit pattern, away from zero or toward it.
template <class T>
inline T step(T v, bool up) noexcept
{
    const auto b = to_bits(v);
    const auto magnitude = b & ~sign_mask<T>;
    constexpr auto smallest_normal = bits_of_t<T>(1) << ieee_format<T>::significand_bits;
    constexpr auto largest = exponent_mask<T> - 1;  // max_value
    const bool toward_zero = ((b & sign_mask<T>) != 0) == up;
    if (magnitude > smallest_normal && (toward_zero ? magnitude <= largest : magnitude < largest))
        return from_bits<T>(toward_zero ? b - 1 : b + 1);
    return step_special(v, up);
}

template <class T>
inline T float_next(T v) noexcept
{
    return step(v, true);
}

template <class T>
inline T float_prior(T v) noexcept
{
    return step(v, false);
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

// The direction is compared in long double (binary64 here, so x widens exactly); the step is one of
// x's own type.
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
