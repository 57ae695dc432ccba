// Inverse hyperbolic tangent.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_ATANH_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_ATANH_HPP

#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/fpclassify.hpp>
#include <velto/math/special_functions/log1p.hpp>
#include <velto/math/tools/libm.hpp>
#include <velto/math/tools/precision.hpp>

#include <cmath>

namespace velto::math::detail {

template <class T>
T atanh_imp(T x) noexcept
{
    if (x < -1 || x > 1 || fp_isnan(x))
        return policies::raise_domain_error<T>();
    // Within one epsilon of ±1 the result is beyond range.
    if (x < -1 + tools::epsilon<T>())
        return -policies::raise_overflow_error<T>();
    if (x > 1 - tools::epsilon<T>())
        return policies::raise_overflow_error<T>();
    if (std::fabs(x) >= tools::forth_root_epsilon<T>()) {
        if (std::fabs(x) < T(0.5))
            return (log1p_imp(x) - log1p_imp(T(-x))) * T(0.5);
        return libm::log((x + 1) / (1 - x)) * T(0.5);
    }
    if (std::fabs(x) >= tools::root_epsilon<T>())
        return ((x * x) * x) / 3 + x;
    return x;
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_ATANH_HPP
