// Stepping to the neighbouring representable value. Away from zero and the subnormal range, the
// neighbour of a finite value is the next bit pattern; at and below the smallest normal magnitude the
// smallest step is added, and that step follows the caller's flush-to-zero and denormals-are-zero
// bits. Nothing else depends on the caller's MXCSR: comparisons of subnormal operands are made
// exact, and the steps are added on integers, so no MXCSR of the functions' own is needed.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_NEXT_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_NEXT_HPP

#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/detail/ordering.hpp>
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
// and the smallest normal toward zero). Those add the smallest step on the ordinals, which count both
// values and their sum in units of the smallest subnormal: the sum is exact, as IEEE addition gives
// it (-2^-1074 + 2^-1074 is +0), whatever the caller's rounding mode and flushing. Out of line: the
// common case needs no frame.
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
    const auto d = ordinal(smallest_step<T>());
    return from_ordinal<T>(up ? ordinal(v) + d : ordinal(v) - d);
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

// The step after comparing x (as `compared`, in the direction's type) with its direction y. Operands
// that compare equal are ordered again by their bits: they may be subnormals that the caller's
// denormals-are-zero made look like zeros. Out of line and reached by a jump, so that the usual case
// needs no stack frame.
template <class T, class D>
[[gnu::noinline]] T step_from_equal_looking(T x, D compared, D y) noexcept
{
    const int order = order_of_equal_looking(compared, y);
    if (order == 0)
        return x;
    return order < 0 ? float_next(x) : float_prior(x);
}

// x = y gives x, so that nextafter(-0.0, +0.0) is -0.0; a NaN direction steps x downward.
template <class T>
T nextafter_imp(T x, T y) noexcept
{
    if (x < y)
        return float_next(x);
    if (x == y)
        return step_from_equal_looking(x, x, y);
    return float_prior(x);
}

// x in long double (binary64 here), exactly. A subnormal float widens to a normal value, but the
// conversion instruction takes it as a zero while denormals-are-zero is set, which would put it below
// a direction of the same value: it is built from its significand instead, with an exact product of
// normal values.
inline long double widened_exactly(float x) noexcept
{
    if (!fp_is_subnormal(x))
        return x;
    return static_cast<long double>(ordinal(x)) * 0x1p-149L;
}

inline long double widened_exactly(double x) noexcept
{
    return x;
}

// The direction is compared in long double; the step is one of x's own type.
template <class T>
T nexttoward_imp(T x, long double y) noexcept
{
    const long double wide = widened_exactly(x);
    if (wide < y)
        return float_next(x);
    if (wide == y)
        return step_from_equal_looking(x, wide, y);
    return float_prior(x);
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_NEXT_HPP
