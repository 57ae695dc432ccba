// e^x - 1: the C run-time's expm1 (expm1f for a float), with no check of its own.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_EXPM1_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_EXPM1_HPP

#include <cmath>

namespace velto::math::detail {

template <class T>
T expm1_imp(T x) noexcept
{
    return std::expm1(x);
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_EXPM1_HPP
