// copysign: the sign bit of y on the magnitude of x; NaNs and zeros take part by their sign bits.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_SIGN_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_SIGN_HPP

#include <velto/math/special_functions/fpclassify.hpp>

namespace velto::math::detail {

template <class T>
T copysign_imp(T x, T y) noexcept
{
    return from_bits<T>((to_bits(x) & ~sign_mask<T>) | (to_bits(y) & sign_mask<T>));
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_SIGN_HPP
