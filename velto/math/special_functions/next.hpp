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

// One step of a finite v, upward when `up`; overflow beyond max_value is the caller's concern.
// Below the smallest normal magnitude, and from the smallest normal toward zero, the step is the
// smallest step: exact while subnormals are kept (the sum of two values that far down needs no
// rounding; -2^-1074 + 2^-1074 is +0), flushed as the processor flushes otherwise.
template <class T>
[[gnu::always_inline]] inline T step(T v, bool up) noexcept
{
    const auto magnitude = to_bits(v) & ~sign_mask<T>;
    constexpr auto smallest_normal = bits_of_t<T>(1) << ieee_format<T>::significand_bits;
    const bool toward_zero = fp_signbit(v) == up;
    if (magnitude < smallest_normal || (magnitude == smallest_normal && toward_zero))
        return up ? v + smallest_step<T>() : v - smallest_step<T>();
    return from_bits<T>(toward_zero ? to_bits(v) - 1 : to_bits(v) + 1);
}

template <class T>
inline T float_next(T v) noexcept
{
    if (fp_isnan(v))
        return policies::raise_domain_error<T>();
    if (fp_isinf(v))
        return v < 0 ? -tools::max_value<T>() : v;
    if (v >= tools::max_value<T>())
        return policies::raise_overflow_error<T>();
    return step(v, true);
}

template <class T>
inline T float_prior(T v) noexcept
{
    if (fp_isnan(v))
        return policies::raise_domain_error<T>();
    if (fp_isinf(v))
        return v > 0 ? tools::max_value<T>() : v;
    if (v <= -tools::max_value<T>())
        return -policies::raise_overflow_error<T>();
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
