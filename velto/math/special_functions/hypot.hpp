// √(x² + y²) without intermediate overflow or underflow.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_HYPOT_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_HYPOT_HPP

#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/fpclassify.hpp>
#include <velto/math/tools/bits.hpp>
#include <velto/math/tools/precision.hpp>
#include <velto/math/tools/sqrt.hpp>

#include <utility>

namespace velto::math::detail {

// In the library's own type. No exit check: a sum beyond range is +infinity with errno untouched.
template <class T>
T hypot_imp(T x, T y) noexcept
{
    x = tools::abs(x);
    y = tools::abs(y);
    // Also when the other argument is a NaN.
    if (fp_isinf(x) || fp_isinf(y))
        return policies::raise_overflow_error<T>();
    if (y > x)
        std::swap(x, y);
    if (x * tools::epsilon<T>() >= y)
        return x;
    const T r = y / x;
    // For float the root of the float sum is taken in double and rounded once.
    return x * static_cast<T>(tools::sqrt(static_cast<double>(r * r + 1)));
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_HYPOT_HPP
