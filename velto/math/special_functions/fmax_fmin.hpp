// fmax and fmin: NaNs lose to numbers, no error is reported.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_FMAX_FMIN_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_FMAX_FMIN_HPP

#include <velto/math/special_functions/fpclassify.hpp>

namespace velto::math::detail {

// Equal arguments (+0 and -0 among them) give x.
template <class T>
T fmax_imp(T x, T y) noexcept
{
    if (fp_isnan(x))
        return y;
    if (fp_isnan(y))
        return x;
    return y > x ? y : x;
}

template <class T>
T fmin_imp(T x, T y) noexcept
{
    if (fp_isnan(x))
        return y;
    if (fp_isnan(y))
        return x;
    return y < x ? y : x;
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_FMAX_FMIN_HPP
