// log(1 + x): the argument checks here, the value from the libraries' own logarithm (tools/log.hpp).
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_LOG1P_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_LOG1P_HPP

#include <velto/math/policies/error_handling.hpp>
#include <velto/math/tools/log.hpp>

namespace velto::math::detail {

// The checks, out of line: x <= -1, or a NaN, which reaches the value unchecked.
template <class T>
[[gnu::noinline]] T log1p_not_above_minus_one(T x) noexcept
{
    if (x < -1)
        return policies::raise_domain_error<T>();
    if (x == -1)
        return -policies::raise_overflow_error<T>();
    return tools::log1p(x);
}

// The checks in the caller's type; the value of a float is the double one rounded once. NaN and
// +infinity reach it unchecked.
template <class T>
T log1p_imp(T x) noexcept
{
    if (!(x > -1))
        return log1p_not_above_minus_one(x);
    return tools::log1p(x);
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_LOG1P_HPP
