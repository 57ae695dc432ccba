// Rounding to the nearest whole number, halves away from zero.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_ROUND_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_ROUND_HPP

#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/fpclassify.hpp>

#include <cmath>

namespace velto::math::detail {

// In the library's own type. A zero result is +0, whatever the sign of x.
template <class T>
T round_imp(T x) noexcept
{
    if (!fp_isfinite(x))
        return policies::raise_rounding_error<T>(x);
    if (T(-0.5) < x && x < T(0.5))
        return T(0);
    // ceil and floor are exact; x ± 0.5 would round for large x.
    if (x > 0) {
        T c = std::ceil(x);
        if (c - x > T(0.5))
            c -= 1;
        return c;
    }
    T f = std::floor(x);
    if (x - f > T(0.5))
        f += 1;
    return f;
}

// I is long (32-bit) or long long; anything not representable after rounding gives the end of I's
// range on the side of x, a NaN the lower end.
template <class I, class T>
I iround_imp(T x) noexcept
{
    static_assert(sizeof(I) == 4 || sizeof(I) == 8, "32-bit long or 64-bit long long");
    constexpr T limit = sizeof(I) == 4 ? T(0x1p31) : T(0x1p63);
    const T r = round_imp(x);
    if (r >= limit || r < -limit)
        return policies::raise_rounding_error<I>(x);
    return static_cast<I>(r);
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_ROUND_HPP
