// fmax and fmin: NaNs lose to numbers, no error is reported.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_FMAX_FMIN_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_FMAX_FMIN_HPP

namespace velto::math::detail {

// Equal arguments (+0 and -0 among them) give x. A NaN is told by comparing it with itself: one
// instruction on the SSE registers, where the bit test would move both arguments out of them first.
template <class T>
T fmax_imp(T x, T y) noexcept
{
    if (x != x)
        return y;
    if (y != y)
        return x;
    return y > x ? y : x;
}

template <class T>
T fmin_imp(T x, T y) noexcept
{
    if (x != x)
        return y;
    if (y != y)
        return x;
    return y < x ? y : x;
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_FMAX_FMIN_HPP
