// Rounding toward zero.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_TRUNC_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_TRUNC_HPP

#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/fpclassify.hpp>

#include <cmath>

namespace velto::math::detail {

template <class T>
T trunc_imp(T x) noexcept
{
    if (!fp_isfinite(x))
        return policies::raise_rounding_error<T>(x);
    // floor keeps -0.0 as it is.
    return x >= 0 ? std::floor(x) : std::ceil(x);
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_TRUNC_HPP
