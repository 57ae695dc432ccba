// e^x - 1: expm1 of the C math built into the library (for a float, the double value rounded once),
// with no check of its own.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_EXPM1_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_EXPM1_HPP

#include <velto/math/tools/libm.hpp>

namespace velto::math::detail {

template <class T>
T expm1_imp(T x) noexcept
{
    return libm::expm1(x);
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_EXPM1_HPP
