// The twenty exported functions for T = float or double, as the three libraries define them: the
// special functions evaluate in double whatever T is; the others compute in T.
#ifndef VELTO_LIBS_MATH_SRC_C99_FUNCTIONS_HPP
#define VELTO_LIBS_MATH_SRC_C99_FUNCTIONS_HPP

#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/acosh.hpp>
#include <velto/math/special_functions/asinh.hpp>
#include <velto/math/special_functions/atanh.hpp>
#include <velto/math/special_functions/cbrt.hpp>
#include <velto/math/special_functions/erf.hpp>
#include <velto/math/special_functions/expm1.hpp>
#include <velto/math/special_functions/fmax_fmin.hpp>
#include <velto/math/special_functions/gamma.hpp>
#include <velto/math/special_functions/hypot.hpp>
#include <velto/math/special_functions/log1p.hpp>
#include <velto/math/special_functions/next.hpp>
#include <velto/math/special_functions/round.hpp>
#include <velto/math/special_functions/sign.hpp>
#include <velto/math/special_functions/trunc.hpp>

#include <type_traits>

namespace velto::math::detail {

template <class T>
struct c99 {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "float or double");

    // Evaluated in double, then checked on the way out.
    static T acosh(T x) noexcept { return policies::checked_narrowing_cast<T>(acosh_imp<double>(x)); }
    static T asinh(T x) noexcept { return policies::checked_narrowing_cast<T>(asinh_imp<double>(x)); }
    static T atanh(T x) noexcept { return policies::checked_narrowing_cast<T>(atanh_imp<double>(x)); }
    static T erf(T x) noexcept { return policies::checked_narrowing_cast<T>(erf_imp<double>(x, false)); }
    static T erfc(T x) noexcept { return policies::checked_narrowing_cast<T>(erf_imp<double>(x, true)); }
    static T lgamma(T x) noexcept { return policies::checked_narrowing_cast<T>(lgamma_imp<double>(x)); }
    static T tgamma(T x) noexcept { return policies::checked_narrowing_cast<T>(tgamma_imp<double>(x)); }

    // Evaluated in double, rounded once, not checked.
    static T cbrt(T x) noexcept { return static_cast<T>(cbrt_imp<double>(x)); }

    // In T.
    static T expm1(T x) noexcept { return expm1_imp(x); }
    static T log1p(T x) noexcept { return log1p_imp(x); }
    static T hypot(T x, T y) noexcept { return hypot_imp(x, y); }
    static T round(T x) noexcept { return round_imp(x); }
    static T trunc(T x) noexcept { return trunc_imp(x); }
    static long lround(T x) noexcept { return iround_imp<long>(x); }
    static long long llround(T x) noexcept { return iround_imp<long long>(x); }
    static T nextafter(T x, T y) noexcept { return nextafter_imp(x, y); }
    static T nexttoward(T x, long double y) noexcept { return nexttoward_imp(x, y); }
    static T copysign(T x, T y) noexcept { return copysign_imp(x, y); }
    static T fmax(T x, T y) noexcept { return fmax_imp(x, y); }
    static T fmin(T x, T y) noexcept { return fmin_imp(x, y); }
};

} // namespace velto::math::detail

#endif // VELTO_LIBS_MATH_SRC_C99_FUNCTIONS_HPP
