// e^x - 1 with no check of its own: expm1 of the C math built into the library, for a float the
// double value rounded once, mostly found sooner (tools/expm1_float.hpp).
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_EXPM1_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_EXPM1_HPP

#include <velto/math/tools/expm1_float.hpp>
#include <velto/math/tools/libm.hpp>

namespace velto::math::detail {

inline double expm1_imp(double x) noexcept
{
    return libm::expm1(x);
}

inline float expm1_imp(float x) noexcept
{
    return tools::expm1(x);
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_EXPM1_HPP
