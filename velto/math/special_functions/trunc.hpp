// Rounding toward zero, on the bit pattern: the bits below the binary point are cleared.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_TRUNC_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_TRUNC_HPP

#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/fpclassify.hpp>
#include <velto/math/special_functions/round.hpp>

namespace velto::math::detail {

// The sign is kept: trunc(-0.5) and trunc(-0.0) are -0.0.
template <class T>
T trunc_imp(T x) noexcept
{
    constexpr int fraction_bits = ieee_format<T>::significand_bits;
    if (!fp_isfinite(x))
        return policies::raise_rounding_error<T>(x);
    const int e = unbiased_exponent(x);
    if (e < 0)
        return from_bits<T>(to_bits(x) & sign_mask<T>);
    if (e >= fraction_bits)
        return x;
    const bits_of_t<T> below_point = (bits_of_t<T>(1) << (fraction_bits - e)) - 1;
    return from_bits<T>(to_bits(x) & ~below_point);
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_TRUNC_HPP
