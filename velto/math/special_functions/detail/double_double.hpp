// Sums and products carried to about twice a double's precision, for the few steps whose rounding
// error a result cannot afford (a large exponent, a logarithm multiplied up). Plain SSE2 arithmetic
// without multiply-add: every operation is rounded once, to nearest, as the error terms assume.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_DETAIL_DOUBLE_DOUBLE_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_DETAIL_DOUBLE_DOUBLE_HPP

#include <emmintrin.h>

namespace velto::math::detail {

// hi + lo, lo small against hi but not necessarily below half an ulp of it.
struct double_double {
    double hi;
    double lo;
};

// x with its 27 low significand bits cleared: the 26 leading bits, whose products with another such
// part are exact. One AND, where a split by multiplication would take four dependent operations.
inline double upper_half(double x) noexcept
{
    const __m128d mask = _mm_castsi128_pd(_mm_set_epi32(0, 0, -1, static_cast<int>(0xF8000000u)));
    return _mm_cvtsd_f64(_mm_and_pd(_mm_set_sd(x), mask));
}

// The rounding error of a + b when |a| >= |b| (or a's exponent is at least b's).
inline double fast_sum_error(double a, double b, double sum) noexcept
{
    return (a - sum) + b;
}

// The rounding error of a + b, whatever their magnitudes.
inline double sum_error(double a, double b, double sum) noexcept
{
    const double b_part = sum - a;
    return (a - (sum - b_part)) + (b - b_part);
}

// The rounding error of a·b, from the products of the halves. The low halves have 27 bits, so the
// last steps may round, by up to about 2^-104 of a·b: far below anything the callers keep.
inline double product_error(double a, double b, double product) noexcept
{
    const double a_hi = upper_half(a), a_lo = a - a_hi;
    const double b_hi = upper_half(b), b_lo = b - b_hi;
    return (((a_hi * b_hi - product) + a_hi * b_lo) + a_lo * b_hi) + a_lo * b_lo;
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_DETAIL_DOUBLE_DOUBLE_HPP
