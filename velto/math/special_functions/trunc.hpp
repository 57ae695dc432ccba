// Rounding toward zero, on the bit pattern: the bits below the binary point are cleared.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_TRUNC_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_TRUNC_HPP

#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/fpclassify.hpp>
#include <velto/math/special_functions/round.hpp>
#include <velto/math/tools/bits.hpp>

namespace velto::math::detail {

// The sign is kept: trunc(-0.5) and trunc(-0.0) are -0.0.
template <class T>
T trunc_imp(T x) noexcept
{
    constexpr int fraction_bits = ieee_format<T>::significand_bits;
    const int e = unbiased_exponent(x);
    if (static_cast<unsigned>(e) < fraction_bits) {
        const bits_of_t<T> below_point = (bits_of_t<T>(1) << (fraction_bits - e)) - 1;
        return from_bits<T>(to_bits(x) & ~below_point);
    }
    if (e < 0)
        return from_bits<T>(to_bits(x) & sign_mask<T>);
    if (!fp_isfinite(x))
        return policies::raise_rounding_error<T>(x);
    return x;
}

#if !defined(__x86_64__)
// The same for double in the vector unit: on i686 the 64-bit masking would take register pairs, and
// the result assembled in them would reach the x87 return register through a store the load cannot
// be forwarded from.
inline double trunc_imp(double x) noexcept
{
    const int e = static_cast<int>((tools::scalar_high_word(x) >> 20) & 0x7FF) - 1023;
    if (static_cast<unsigned>(e) < 52)
        return tools::scalar_with_bits_below_cleared(x, 52 - e);
    if (e < 0)
        return tools::scalar_sign_of(x);
    if (e == 1024)
        return policies::raise_rounding_error<double>(x);
    return x;
}
#endif // !__x86_64__

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_TRUNC_HPP
