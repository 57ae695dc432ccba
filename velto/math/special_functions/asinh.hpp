// Inverse hyperbolic sine.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_ASINH_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_ASINH_HPP

#include <velto/math/constants/constants.hpp>
#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/fpclassify.hpp>
#include <velto/math/special_functions/log1p.hpp>
#include <velto/math/tools/libm.hpp>
#include <velto/math/tools/precision.hpp>
#include <velto/math/tools/sqrt.hpp>

#include <cmath>

namespace velto::math::detail {

// √(1 + t) - 1 without the cancellation of the direct form for small t.
template <class T>
T sqrt1pm1(T t) noexcept
{
    if (std::fabs(t) > T(0.75))
        return tools::sqrt(1 + t) - 1;
    return libm::expm1(log1p_imp(t) * T(0.5));
}

template <class T>
T asinh_imp(T x) noexcept
{
    // Infinities are no error: they come out of the asymptotic form.
    if (fp_isnan(x))
        return policies::raise_domain_error<T>();
    if (x >= tools::forth_root_epsilon<T>()) {
        if (x > 1 / tools::root_epsilon<T>()) {
            // log(2x) plus the first term of its correction.
            return (libm::log(x) + constants::ln_two<T>()) + 1 / ((x * 4) * x);
        }
        if (x < T(0.5)) {
            // x² < 0.25, so sqrt1pm1 takes its expm1 form.
            return log1p_imp(T(x + sqrt1pm1(x * x)));
        }
        return libm::log(x + tools::sqrt(x * x + 1));
    }
    if (x <= -tools::forth_root_epsilon<T>()) {
        // Odd function; the inner call is the complete function with its own exit check.
        return -policies::checked_narrowing_cast<T>(asinh_imp(T(-x)));
    }
    if (std::fabs(x) >= tools::root_epsilon<T>())
        return x - ((x * x) * x) / 6;
    // This also keeps the sign of -0.
    return x;
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_ASINH_HPP
