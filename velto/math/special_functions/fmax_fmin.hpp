// fmax and fmin: NaNs lose to numbers, no error is reported.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_FMAX_FMIN_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_FMAX_FMIN_HPP

#include <velto/math/special_functions/detail/ordering.hpp>

namespace velto::math::detail {

// Arguments that compare equal are ordered again by their bits: they may be subnormals that the
// caller's denormals-are-zero made look like zeros. Out of line and reached by a jump, so that the
// usual case needs no stack frame.
template <class T>
[[gnu::noinline]] T fmax_of_equal_looking(T x, T y) noexcept
{
    return order_of_equal_looking(x, y) < 0 ? y : x;
}

template <class T>
[[gnu::noinline]] T fmin_of_equal_looking(T x, T y) noexcept
{
    return order_of_equal_looking(x, y) > 0 ? y : x;
}

// Equal arguments (+0 and -0 among them) give x. A NaN is told by comparing it with itself: one
// instruction on the SSE registers, and a subnormal is never taken for a NaN, even as a zero.
// Operands that compare unequal compare in their true order, denormals-are-zero or not. The last
// comparison is written so that the compiler cannot take the maximum or minimum instruction for it
// (it would differ for a NaN): that instruction returns a subnormal operand as the zero that
// denormals-are-zero makes of it.
template <class T>
T fmax_imp(T x, T y) noexcept
{
    if (x == y)
        return fmax_of_equal_looking(x, y);
    if (x != x)
        return y;
    if (y != y)
        return x;
    return !(y <= x) ? y : x;
}

template <class T>
T fmin_imp(T x, T y) noexcept
{
    if (x == y)
        return fmin_of_equal_looking(x, y);
    if (x != x)
        return y;
    if (y != y)
        return x;
    return !(y >= x) ? y : x;
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_FMAX_FMIN_HPP
