// Square root by the SSE2 instruction: correctly rounded, and silent for a NaN.
#ifndef VELTO_MATH_TOOLS_SQRT_HPP
#define VELTO_MATH_TOOLS_SQRT_HPP

#include <emmintrin.h>

namespace velto::math::tools {

// std::sqrt compiles to this instruction when optimising, but to a call of the C run-time's sqrt in
// the debug variants and for arguments that may set errno: that function rounds some results the
// other way in the last bit and reports EDOM for a NaN. The libraries must not depend on either.
inline double sqrt(double x) noexcept
{
    const __m128d v = _mm_set_sd(x);
    return _mm_cvtsd_f64(_mm_sqrt_sd(v, v));
}

} // namespace velto::math::tools

#endif // VELTO_MATH_TOOLS_SQRT_HPP
