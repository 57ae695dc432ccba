// log(1 + x): the argument checks here, the value from the C run-time's log1p.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_LOG1P_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_LOG1P_HPP

#include <velto/math/policies/error_handling.hpp>

#include <cmath>

namespace velto::math::detail {

// In the caller's type: std::log1p of a float is the run-time's log1pf. NaN and +infinity reach the
// run-time unchecked.
template <class T>
T log1p_imp(T x) noexcept
{
    if (x < -1)
        return policies::raise_domain_error<T>();
    if (x == -1)
        return -policies::raise_overflow_error<T>();
    return std::log1p(x);
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_LOG1P_HPP
