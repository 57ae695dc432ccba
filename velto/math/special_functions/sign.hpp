// copysign: the sign bit of y on the magnitude of x; NaNs and zeros take part by their sign bits.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_SIGN_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_SIGN_HPP

#include <emmintrin.h>

namespace velto::math::detail {

#if defined(__x86_64__)
// The compiler's own expansion: masks on the registers the arguments arrive in.
inline double copysign_imp(double x, double y) noexcept
{
    return __builtin_copysign(x, y);
}

inline float copysign_imp(float x, float y) noexcept
{
    return __builtin_copysignf(x, y);
}
#else
// With masks on SSE registers loaded from the arguments: the compiler's own expansion realigns the
// stack and masks copies stored there.
inline double copysign_imp(double x, double y) noexcept
{
    const __m128d sign = _mm_set_sd(-0.0);
    return _mm_cvtsd_f64(_mm_or_pd(_mm_andnot_pd(sign, _mm_set_sd(x)), _mm_and_pd(sign, _mm_set_sd(y))));
}

inline float copysign_imp(float x, float y) noexcept
{
    const __m128 sign = _mm_set_ss(-0.0f);
    return _mm_cvtss_f32(_mm_or_ps(_mm_andnot_ps(sign, _mm_set_ss(x)), _mm_and_ps(sign, _mm_set_ss(y))));
}
#endif // __x86_64__

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_SIGN_HPP
