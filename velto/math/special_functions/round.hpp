// Rounding to the nearest whole number, halves away from zero, on the bit pattern: the result equals
// ceil or floor corrected by the distance to x, without either.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_ROUND_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_ROUND_HPP

#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/fpclassify.hpp>
#include <velto/math/tools/bits.hpp>

#include <cstdint>
#include <limits>

namespace velto::math::detail {

// In the library's own type. A zero result is +0, whatever the sign of x.
template <class T>
T round_imp(T x) noexcept
{
    constexpr int fraction_bits = ieee_format<T>::significand_bits;
    const int e = unbiased_exponent(x);
    if (static_cast<unsigned>(e) < fraction_bits) {
        // Add half a unit at the binary point (a carry may reach the exponent, which is then still
        // right), then clear what lies below it.
        using bits = bits_of_t<T>;
        const bits below_point = (bits(1) << (fraction_bits - e)) - 1;
        return from_bits<T>((to_bits(x) + (bits(1) << (fraction_bits - 1 - e))) & ~below_point);
    }
    if (e < -1)
        return T(0);
    if (e == -1)
        return fp_signbit(x) ? T(-1) : T(1);
    if (!fp_isfinite(x))
        return policies::raise_rounding_error<T>(x);
    return x;
}

#if !defined(__x86_64__)
// The same for double in the vector unit (trunc.hpp says why).
inline double round_imp(double x) noexcept
{
    const std::uint32_t high = tools::scalar_high_word(x);
    const int e = static_cast<int>((high >> 20) & 0x7FF) - 1023;
    if (static_cast<unsigned>(e) < 52)
        return tools::scalar_with_bits_below_cleared(tools::scalar_plus_bits(x, 51 - e), 52 - e);
    if (e < -1)
        return 0;
    if (e == -1)
        return (high >> 31) != 0 ? -1 : 1;
    if (e == 1024)
        return policies::raise_rounding_error<double>(x);
    return x;
}
#endif // !__x86_64__

// round's own report, then the range's; out of line, so that the fast path needs no stack frame.
template <class I, class T>
[[gnu::cold, gnu::noinline]] I not_finite_to_integer(T x) noexcept
{
    policies::raise_rounding_error<T>(x);
    return policies::raise_rounding_error<I>(x);
}

// I is long (32-bit) or long long. The magnitude is rounded in integer arithmetic; anything not
// representable gives the end of I's range on the side of x, a NaN the lower end.
template <class I, class T>
I iround_imp(T x) noexcept
{
    static_assert(sizeof(I) == 4 || sizeof(I) == 8, "32-bit long or 64-bit long long");
    constexpr int fraction_bits = ieee_format<T>::significand_bits;
    constexpr int value_bits = std::numeric_limits<I>::digits;
    if (!fp_isfinite(x))
        return not_finite_to_integer<I>(x);
    const int e = unbiased_exponent(x);
    if (e < -1)
        return 0;
    if (e > value_bits)
        return policies::raise_rounding_error<I>(x);
    const std::uint64_t significand =
        (to_bits(x) & ((bits_of_t<T>(1) << fraction_bits) - 1)) | (bits_of_t<T>(1) << fraction_bits);
    std::uint64_t magnitude;
    if (e >= fraction_bits)
        magnitude = significand << (e - fraction_bits);
    else
        magnitude = (significand + (std::uint64_t(1) << (fraction_bits - 1 - e))) >> (fraction_bits - e);
    const bool negative = fp_signbit(x);
    constexpr std::uint64_t limit = std::uint64_t(1) << value_bits;
    if (magnitude > limit || (magnitude == limit && !negative))
        return policies::raise_rounding_error<I>(x);
    return negative ? static_cast<I>(0 - magnitude) : static_cast<I>(magnitude);
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_ROUND_HPP
