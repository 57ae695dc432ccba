// fmax and fmin: NaNs lose to numbers, no error is reported.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_FMAX_FMIN_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_FMAX_FMIN_HPP

#include <velto/math/special_functions/detail/ordering.hpp>

namespace velto::math::detail {

// Equal arguments (+0 and -0 among them) give x. A NaN is told by comparing it with itself: one
// instruction on the SSE registers, and a subnormal is never taken for a NaN, even as a zero.
// Arguments that compare equal are ordered again by their bits: they may be subnormals that the
// caller's denormals-are-zero made look like zeros.
template <class T>
T fmax_imp(T x, T y) noexcept
{
    if (x != x)
        return y;
    if (y != y)
        return x;
    if (x == y)
        return order_of_equal_looking(x, y) < 0 ? y : x;
    return y > x ? y : x;
}

template <class T>
T fmin_imp(T x, T y) noexcept
{
    if (x != x)
        return y;
    if (y != y)
        return x;
    if (x == y)
        return order_of_equal_looking(x, y) > 0 ? y : x;
    return y < x ? y : x;
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_FMAX_FMIN_HPP
