// The errno policy. Every error a function detects is one of the kinds below; the kind alone decides
// errno and the value returned. errno is only ever set, never cleared, and no message is formatted:
// the functions never throw, allocate or print.
#ifndef VELTO_MATH_POLICIES_ERROR_HANDLING_HPP
#define VELTO_MATH_POLICIES_ERROR_HANDLING_HPP

#include <velto/math/special_functions/fpclassify.hpp>
#include <velto/math/tools/precision.hpp>

#include <cerrno>
#include <cmath>
#include <limits>
#include <type_traits>

namespace velto::math::policies {

static_assert(EDOM == 33 && ERANGE == 34, "the Windows C run-time's errno numbers are reported");

// The raising functions are kept out of line and cold: setting errno is a call into the C run-time,
// which would otherwise give every function a stack frame on its fast path.
#define VELTO_MATH_RAISE [[gnu::cold, gnu::noinline]]

VELTO_MATH_RAISE inline void report_range_error() noexcept
{
    errno = ERANGE;
}

// A positive quiet NaN (0x7FF8000000000000 as a double).
template <class T>
VELTO_MATH_RAISE T raise_domain_error() noexcept
{
    errno = EDOM;
    return std::numeric_limits<T>::quiet_NaN();
}

template <class T>
VELTO_MATH_RAISE T raise_pole_error() noexcept
{
    return raise_domain_error<T>();
}

// +infinity; the raising site applies the sign of the true result where it has one.
template <class T>
VELTO_MATH_RAISE T raise_overflow_error() noexcept
{
    errno = ERANGE;
    return std::numeric_limits<T>::infinity();
}

template <class T>
VELTO_MATH_RAISE T raise_underflow_error() noexcept
{
    errno = ERANGE;
    return T(0);
}

// A value that cannot be represented in R: the end of R's range on the side of the offending value;
// a NaN counts as not greater than 0.
template <class R, class T>
VELTO_MATH_RAISE R raise_rounding_error(T value) noexcept
{
    errno = ERANGE;
    if constexpr (std::is_integral_v<R>)
        return value > 0 ? std::numeric_limits<R>::max() : std::numeric_limits<R>::min();
    else
        return value > 0 ? tools::max_value<R>() : -tools::max_value<R>();
}

// The exit check of the functions computed in double: a result out of R's range, lost to zero in a
// float, or subnormal in R is returned (converted) with ERANGE. NaNs pass every test untouched.
template <class R>
inline R checked_narrowing_cast(double r) noexcept
{
    if (std::fabs(r) > static_cast<double>(tools::max_value<R>())) {
        report_range_error();
        return static_cast<R>(r);
    }
    const R narrowed = static_cast<R>(r);
    if constexpr (std::is_same_v<R, float>) {
        if (r != 0 && narrowed == 0) {
            // The sign of r is not kept.
            report_range_error();
            return 0.0f;
        }
    }
    if (std::fabs(r) < static_cast<double>(tools::min_value<R>()) && narrowed != 0)
        report_range_error();
    return narrowed;
}

} // namespace velto::math::policies

#endif // VELTO_MATH_POLICIES_ERROR_HANDLING_HPP
