// Natural logarithm and log(1 + x) in double, within about 0.52 units of the last place, without a
// division, in SSE2 arithmetic; also two logarithms at once, one in each half of a vector register.
//
// y = 2^k·z with z in [0.6875, 1.375); a table of 128 cells of z gives invc, close to 1/z and a
// multiple of 2^-8, and -log(invc) in two parts; then log(y) = k·log(2) - log(invc) + log1p(r) with
// r = z·invc - 1, |r| <= 2^-7. r is formed exactly without a fused multiply-add: z is split into a
// part of 44 significant bits, whose product with invc is exact and then close enough to 1 for the
// subtraction to be exact, and a rest of 9 bits, whose product is exact too. k·log(2) - log(invc)
// has exact high parts (multiples of 2^-42); their sum with r's high part is exact for k = 0 and is
// otherwise the larger term, so its rounding error is recovered exactly. The error that is left is
// the final rounding and well below 2^-60 of the result.
#ifndef VELTO_MATH_TOOLS_LOG_HPP
#define VELTO_MATH_TOOLS_LOG_HPP

#include <velto/math/tools/bits.hpp>
#include <velto/math/tools/log_table.hpp>
#include <velto/math/tools/to_float.hpp>

#include <emmintrin.h>

#include <cstdint>

namespace velto::math::tools {

// Two doubles in one register. The arithmetic below is written once for double and for this type;
// each half of a vector operation rounds exactly as the scalar operation does.
using double2 = double __attribute__((vector_size(16)));

namespace detail {

// The constant c as a V: the double itself, or c in both halves of a double2.
template <class V>
constexpr V splat(double c) noexcept
{
    if constexpr (sizeof(V) == sizeof(double))
        return c;
    else
        return V{c, c};
}

inline double clear_low_bits_of(double x) noexcept
{
    return clear_low_bits<9>(x);
}

inline double2 clear_low_bits_of(double2 x) noexcept
{
    return _mm_and_pd(x, _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(~0ull << 9))));
}

// log1p(r) - r by its Taylor series to r^8 (the next term is below 2^-66), by Estrin's scheme.
template <class V>
inline V log1p_minus_r(V r) noexcept
{
    const V r2 = r * r;
    const V r4 = r2 * r2;
    return r2 * (splat<V>(-0.5) + r * splat<V>(1.0 / 3)) +
           r4 * ((splat<V>(-0.25) + r * splat<V>(0.2)) + r2 * (splat<V>(-1.0 / 6) + r * splat<V>(1.0 / 7)) +
                 r4 * splat<V>(-0.125));
}

// log(2^k·(z + extra)) from the reduction of the argument and its cell's entries; extra is a
// rounding error the caller carried along (the with_extra forms only), below 2^-52·z.
template <bool with_extra, class V>
inline V log_of_reduced(V z, V kd, V invc, V logc_hi, V logc_lo, V extra = V()) noexcept
{
    const V z_hi = clear_low_bits_of(z);
    const V r_hi = z_hi * invc - splat<V>(1);
    V r_lo = (z - z_hi) * invc;
    if constexpr (with_extra)
        r_lo += extra * invc;
    const V p = log1p_minus_r(r_hi + r_lo);
    const V hi = kd * splat<V>(ln2_hi) + logc_hi;
    const V s = hi + r_hi;
    const V tail = (((hi - s) + r_hi) + r_lo) + (kd * splat<V>(ln2_lo) + logc_lo);
    return s + (tail + p);
}

// log(u + delta) for u positive, normal and finite, where delta is at most half an ulp of u (the
// rounding error of the u a caller formed); log(u) without it. In the bits of u, z - 0.6875 has the
// exponent k and the cell number as its top 7 significand bits; z is formed in the vector unit,
// beside the integer work for k and the cell.
template <bool with_delta>
inline double log_of_sum(double u, double delta = 0) noexcept
{
    const std::uint32_t offset = high_word(u) - 0x3FE60000u;
    const int k = static_cast<std::int32_t>(offset) >> 20;
    const log_table_entry& cell = log_table[(offset >> 13) & 127];
    const double z = minus_exponent(u, 0x3FE6000000000000);
    if constexpr (with_delta) {
        // delta·2^-k matters only while u is below 2^60; the bound keeps 2^-k normal.
        const double extra = delta * power_of_two(k < 1000 ? -k : -1000);
        return log_of_reduced<true>(z, double(k), cell.invc, cell.logc_hi, cell.logc_lo, extra);
    }
    return log_of_reduced<false>(z, double(k), cell.invc, cell.logc_hi, cell.logc_lo);
}

// The reduction of two arguments at once, u in [2^-60, 2^60] in both halves.
struct reduced_pair {
    double2 z, kd, scale, invc, logc_hi, logc_lo;
};

inline reduced_pair reduce_pair(double2 u) noexcept
{
    const __m128i bits = _mm_castpd_si128(u);
    const __m128i offset = _mm_sub_epi64(bits, _mm_set1_epi64x(0x3FE6000000000000));
    // k in the upper 32 bits of each half, then as two doubles, and 2^-k from it.
    const __m128i k = _mm_srai_epi32(offset, 20);
    const __m128i minus_k_biased = _mm_srli_epi64(_mm_sub_epi32(_mm_set1_epi32(1023), k), 32);
    // The cells, from the 16 lowest bits of each half shifted down.
    const __m128i cells = _mm_srli_epi64(offset, 45);
    const log_table_entry& c0 = log_table[_mm_extract_epi16(cells, 0) & 127];
    const log_table_entry& c1 = log_table[_mm_extract_epi16(cells, 4) & 127];
    return {_mm_castsi128_pd(_mm_sub_epi64(bits, _mm_and_si128(offset, _mm_set1_epi64x(-0x10000000000000)))),
            _mm_cvtepi32_pd(_mm_shuffle_epi32(k, _MM_SHUFFLE(3, 3, 3, 1))),
            _mm_castsi128_pd(_mm_slli_epi64(minus_k_biased, 52)),
            _mm_loadh_pd(_mm_load_sd(&c0.invc), &c1.invc),
            _mm_loadh_pd(_mm_load_sd(&c0.logc_hi), &c1.logc_hi),
            _mm_loadh_pd(_mm_load_sd(&c0.logc_lo), &c1.logc_lo)};
}

// log_of_sum for two arguments at once, u in [2^-60, 2^60] in both halves: the cost of about one.
inline double2 log_of_sums(double2 u, double2 delta) noexcept
{
    const reduced_pair a = reduce_pair(u);
    return log_of_reduced<true>(a.z, a.kd, a.invc, a.logc_hi, a.logc_lo, delta * a.scale);
}

// log(u) for u positive, normal and finite, to within 2^-43 of the result: for results that are
// rounded to float, with fewer terms (r rounded once, the logarithm of the cell in one part, the
// series to r^6) and no recovered rounding errors.
template <class V>
inline V log_for_float_reduced(V z, V kd, V invc, V logc) noexcept
{
    const V r = z * invc - splat<V>(1);
    const V r2 = r * r;
    const V r4 = r2 * r2;
    const V p = r2 * (splat<V>(-0.5) + r * splat<V>(1.0 / 3)) +
                r4 * ((splat<V>(-0.25) + r * splat<V>(0.2)) + r2 * splat<V>(-1.0 / 6));
    return (kd * splat<V>(0.6931471805599453) + logc) + (r + p);
}

} // namespace detail

// log(x) for x positive and normal, or +infinity.
inline double log(double x) noexcept
{
    if (high_word(x) >= 0x7FF00000u)
        return x;
    return detail::log_of_sum<false>(x);
}

// log(u) for u positive, normal and finite, to within 2^-43 of the result (log_for_float_reduced).
inline double log_for_float(double u) noexcept
{
    const std::uint32_t offset = high_word(u) - 0x3FE60000u;
    const detail::log_table_entry& cell = detail::log_table[(offset >> 13) & 127];
    return detail::log_for_float_reduced(minus_exponent(u, 0x3FE6000000000000),
                                         double(static_cast<std::int32_t>(offset) >> 20), cell.invc,
                                         cell.logc_hi + cell.logc_lo);
}

// The same for two arguments at once, u in [2^-60, 2^60] in both halves.
inline double2 log_for_float(double2 u) noexcept
{
    const detail::reduced_pair a = detail::reduce_pair(u);
    return detail::log_for_float_reduced(a.z, a.kd, a.invc, a.logc_hi + a.logc_lo);
}

// log(x) for x positive, normal and finite.
inline double log_of_finite(double x) noexcept
{
    return detail::log_of_sum<false>(x);
}

// The rounding error of 1 + x, the double u: exact, as 1 - u is while u < 2^53; beyond, the error is
// too small to matter.
inline double one_plus_error(double x, double u) noexcept
{
    return (1 - u) + x;
}

// log(1 + x) for x > -1, +infinity or a NaN (returned quiet).
inline double log1p(double x) noexcept
{
    const std::uint32_t magnitude = high_word(x) & 0x7FFFFFFFu;
    if (magnitude - 0x3E200000u >= 0x7FF00000u - 0x3E200000u) {
        // Below 2^-29 log1p(x) = x - x²/2 to within 2^-58 of x; this keeps the sign of -0.
        if (magnitude < 0x3E200000u)
            return x - x * x * 0.5;
        return x + x;
    }
    const double u = 1 + x;
    return detail::log_of_sum<true>(u, one_plus_error(x, u));
}

namespace detail {

// Out of line: the compiler would otherwise share the work of the two evaluations and keep every
// register busy for the usual case.
[[gnu::noinline]] inline float log1p_rounded_to_float(double x) noexcept
{
    return static_cast<float>(log1p(x));
}

} // namespace detail

// log(1 + x) for a float x > -1, +infinity or a NaN: log1p(x) of double rounded once. 1 + x is exact
// in double below 2^53 (and its rounding beyond is negligible), and its float logarithm decides
// wherever that is safe (to_float.hpp).
inline float log1p(float x) noexcept
{
    const double xd = x;
    const std::uint32_t magnitude = high_word(xd) & 0x7FFFFFFFu;
    if (magnitude - 0x3E200000u >= 0x7FF00000u - 0x3E200000u) {
        if (magnitude < 0x3E200000u)
            return static_cast<float>(xd - xd * xd * 0.5);
        return x + x;
    }
    const double f = log_for_float(1 + xd);
    if (rounds_to_float_as_neighbours(f))
        return static_cast<float>(f);
    return detail::log1p_rounded_to_float(xd);
}

} // namespace velto::math::tools

#endif // VELTO_MATH_TOOLS_LOG_HPP
