// Inverse hyperbolic cosine.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_ACOSH_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_ACOSH_HPP

#include <velto/math/constants/constants.hpp>
#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/fpclassify.hpp>
#include <velto/math/special_functions/log1p.hpp>
#include <velto/math/tools/libm.hpp>
#include <velto/math/tools/precision.hpp>
#include <velto/math/tools/sqrt.hpp>

#include <cmath>

namespace velto::math::detail {

template <class T>
T acosh_imp(T x) noexcept
{
    if (x < 1 || fp_isnan(x))
        return policies::raise_domain_error<T>();
    const T y = x - 1;
    if (!(y >= tools::root_epsilon<T>())) {
        // Series in y = x - 1: √(2y)·(1 - y/12 + 3y²/160).
        return tools::sqrt(y + y) * ((1 - y / 12) + ((y * 3) * y) / 160);
    }
    if (x > 1 / tools::root_epsilon<T>()) {
        // x² - 1 rounds to x²: log(2x).
        return libm::log(x) + constants::ln_two<T>();
    }
    if (x < T(1.5)) {
        // log(x + √(x²-1)) = log1p(y + √(y² + 2y)), which keeps the digits that 1 + y would lose.
        return log1p_imp(T(y + tools::sqrt(y * y + (y + y))));
    }
    return libm::log(x + tools::sqrt(x * x - 1));
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_ACOSH_HPP
