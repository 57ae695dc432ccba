// Comparisons that mean the same whatever the caller's MXCSR holds. While denormals-are-zero (MXCSR
// bit 6) is set, the comparison instructions take subnormal operands as zeros of their sign. That
// keeps the order of every pair it does not make equal, so a comparison that finds its operands
// unequal is right; only one that finds them equal may be wrong, and is then decided on the bit
// patterns here. No arithmetic is done, so flushing and the rounding mode play no part.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_DETAIL_ORDERING_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_DETAIL_ORDERING_HPP

#include <velto/math/special_functions/fpclassify.hpp>

#include <type_traits>

namespace velto::math::detail {

// A non-NaN value's place among the others: its magnitude bits, negated for a negative sign, so that
// both zeros are 0. At and below twice the smallest normal magnitude this counts the value in units
// of the smallest subnormal.
template <class T>
inline std::make_signed_t<bits_of_t<T>> ordinal(T x) noexcept
{
    using signed_bits = std::make_signed_t<bits_of_t<T>>;
    const auto b = to_bits(x);
    const auto magnitude = static_cast<signed_bits>(b & ~sign_mask<T>);
    return (b & sign_mask<T>) != 0 ? -magnitude : magnitude;
}

// The value whose ordinal is n.
template <class T>
inline T from_ordinal(std::make_signed_t<bits_of_t<T>> n) noexcept
{
    using bits = bits_of_t<T>;
    return n < 0 ? from_bits<T>(sign_mask<T> | static_cast<bits>(-n)) : from_bits<T>(static_cast<bits>(n));
}

// -1, 0 or 1 as x is below, equal to or above y, for two values that compared equal (so neither is a
// NaN). Out of line: on i686 its 64-bit integer work would give every caller a frame.
template <class T>
[[gnu::noinline]] int order_of_equal_looking(T x, T y) noexcept
{
    const auto a = ordinal(x), b = ordinal(y);
    return (a > b) - (a < b);
}

template <class T>
inline bool fp_is_subnormal(T x) noexcept
{
    constexpr bits_of_t<T> smallest_normal = bits_of_t<T>(1) << ieee_format<T>::significand_bits;
    // A magnitude of 1 to smallest_normal - 1; zero wraps around to the largest value.
    return (to_bits(x) & ~sign_mask<T>) - 1 < smallest_normal - 1;
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_DETAIL_ORDERING_HPP
