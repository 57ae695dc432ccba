// Inverse hyperbolic sine.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_ASINH_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_ASINH_HPP

#include <velto/math/constants/constants.hpp>
#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/fpclassify.hpp>
#include <velto/math/special_functions/log1p.hpp>
#include <velto/math/tools/bits.hpp>
#include <velto/math/tools/checked_narrowing.hpp>
#include <velto/math/tools/libm.hpp>
#include <velto/math/tools/log.hpp>
#include <velto/math/tools/precision.hpp>
#include <velto/math/tools/sqrt.hpp>

namespace velto::math::detail {

// √(1 + t) - 1 without the cancellation of the direct form for small t.
template <class T>
T sqrt1pm1(T t) noexcept
{
    if (tools::abs(t) > T(0.75))
        return tools::sqrt(1 + t) - 1;
    return libm::expm1(log1p_imp(t) * T(0.5));
}

// asinh(x) for a float x in the middle range, 0.5 <= x <= 2^26, by the same formula with the float
// logarithm (tools/log.hpp): within 2^-43 of the result, for a result that is rounded to float where
// that is safe (tools/to_float.hpp).
inline double asinh_middle_for_float(double x) noexcept
{
    return tools::log_for_float(x + tools::sqrt(x * x + 1));
}

// asinh(x) for x >= 2^-13, infinity included.
template <class T>
T asinh_above_series(T x) noexcept
{
    // The middle range first, where x + √(x²+1) is normal and finite.
    if (x >= T(0.5) && x <= 1 / tools::root_epsilon<T>())
        return tools::log_of_finite(x + tools::sqrt(x * x + 1));
    if (x > 1 / tools::root_epsilon<T>()) {
        // log(2x) plus the first term of its correction.
        return (tools::log(x) + constants::ln_two<T>()) + 1 / ((x * 4) * x);
    }
    // x² < 0.25, so sqrt1pm1 takes its expm1 form.
    return log1p_imp(T(x + sqrt1pm1(x * x)));
}

template <class T>
T asinh_imp(T x) noexcept
{
    if (x >= tools::forth_root_epsilon<T>())
        return asinh_above_series(x);
    if (x <= -tools::forth_root_epsilon<T>()) {
        // Odd function: minus the complete function of -x, which is the above with its exit check.
        return -tools::checked_narrowing<T>(asinh_above_series(T(-x)));
    }
    // Infinities are no error: they came out of the asymptotic form above.
    if (fp_isnan(x))
        return policies::raise_domain_error<T>();
    if (tools::abs(x) >= tools::root_epsilon<T>())
        return x - ((x * x) * x) / 6;
    // This also keeps the sign of -0.
    return x;
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_ASINH_HPP
