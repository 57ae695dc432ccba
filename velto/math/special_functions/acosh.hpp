// Inverse hyperbolic cosine.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_ACOSH_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_ACOSH_HPP

#include <velto/math/constants/constants.hpp>
#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/fpclassify.hpp>
#include <velto/math/special_functions/log1p.hpp>
#include <velto/math/tools/log.hpp>
#include <velto/math/tools/precision.hpp>
#include <velto/math/tools/sqrt.hpp>

#include <cmath>

namespace velto::math::detail {

// acosh(x) for a float x in the middle range, 1.5 <= x <= 2^26, by the same formula with the float
// logarithm (tools/log.hpp): within 2^-43 of the result, for a result that is rounded to float where
// that is safe (tools/to_float.hpp). x² - 1 is exact here.
inline double acosh_middle_for_float(double x) noexcept
{
    return tools::log_for_float(x + tools::sqrt(x * x - 1));
}

template <class T>
T acosh_imp(T x) noexcept
{
    // The middle range first, where x + √(x²-1) is normal and finite; the others are told apart after.
    if (x >= T(1.5) && x <= 1 / tools::root_epsilon<T>())
        return tools::log_of_finite(x + tools::sqrt(x * x - 1));
    if (!(x >= 1))
        return policies::raise_domain_error<T>();
    const T y = x - 1;
    if (!(y >= tools::root_epsilon<T>())) {
        // Series in y = x - 1: √(2y)·(1 - y/12 + 3y²/160).
        return tools::sqrt(y + y) * ((1 - y / 12) + ((y * 3) * y) / 160);
    }
    if (x > 1 / tools::root_epsilon<T>()) {
        // x² - 1 rounds to x²: log(2x).
        return tools::log(x) + constants::ln_two<T>();
    }
    // log(x + √(x²-1)) = log1p(y + √(y² + 2y)), which keeps the digits that 1 + y would lose.
    return log1p_imp(T(y + tools::sqrt(y * y + (y + y))));
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_ACOSH_HPP
