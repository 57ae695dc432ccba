// The natural logarithm split into parts that callers can carry to more than a double's precision:
// the power of the Lanczos approximation multiplies a logarithm by up to a few hundred, and a rounded
// double would lose several ulps there.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_DETAIL_EXTENDED_LOG_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_DETAIL_EXTENDED_LOG_HPP

#include <velto/math/special_functions/detail/double_double.hpp>
#include <velto/math/special_functions/detail/log_nodes.hpp>

#include <emmintrin.h>

#include <cstdint>

namespace velto::math::detail {

// log 2 with a 42-bit head, so that k·head is exact for every exponent k of a double.
inline constexpr double ln2_head = 0x1.62e42fefa38p-1;
inline constexpr double ln2_tail = 0x1.ef35793c7673p-45;

// The constants of the reduction and the series, alike in both lanes. They are read through a
// pointer the compiler cannot see through, so that each stays one load or a memory operand: known
// to be constant, GCC rebuilds each from a scalar at every use, at two operations and a register.
struct log_constants {
    alignas(16) std::uint64_t fraction_mask[2];
    alignas(16) std::uint64_t upper_half_mask[2];
    alignas(16) double one[2];
    alignas(16) double ln2_head[2];
    alignas(16) double ln2_tail[2];
    // log(1 + t) - t = t²·(s0 + s1·t + ... + s5·t^5)
    alignas(16) double series[6][2];
};

inline constexpr log_constants log_constant_values = {
    {0x000FFFFFFFFFFFFFu, 0x000FFFFFFFFFFFFFu},
    {0xFFFFFFFFF8000000u, 0xFFFFFFFFF8000000u},
    {1.0, 1.0},
    {ln2_head, ln2_head},
    {ln2_tail, ln2_tail},
    {{-0.5, -0.5}, {1.0 / 3, 1.0 / 3}, {-0.25, -0.25}, {0.2, 0.2}, {-1.0 / 6, -1.0 / 6}, {1.0 / 7, 1.0 / 7}},
};

inline const log_constants& opaque_log_constants() noexcept
{
    const log_constants* p = &log_constant_values;
    asm("" : "+r"(p));
    return *p;
}

inline __m128d load_pair(const double (&v)[2]) noexcept
{
    return _mm_load_pd(v);
}

inline __m128d load_pair(const std::uint64_t (&v)[2]) noexcept
{
    return _mm_load_pd(reinterpret_cast<const double*>(v));
}

// log x = head + tail + log(1 + t) for finite x >= 2, in each lane of a register (two logarithms
// cost little more than one). With x = 2^k·m, m in [1, 2), and c the node of m's interval:
// head + tail = k·log 2 + log c to within 2^-85, and t = (m - c)/c, |t| <= 2^-8. t is rounded, by
// at most 2^-60; t_lo is the rest (callers that do not read it do not compute it).
struct log_reduction {
    __m128d head;
    __m128d tail;
    __m128d t;
    __m128d t_lo;
};

inline log_reduction reduce_log(__m128d x) noexcept
{
    const log_constants& constants = opaque_log_constants();
    // The upper halves of the two lanes: exponents and the 7 leading fraction bits, the node.
    const __m128i high = _mm_shuffle_epi32(_mm_castpd_si128(x), _MM_SHUFFLE(3, 1, 3, 1));
    const __m128d k = _mm_cvtepi32_pd(_mm_sub_epi32(_mm_srli_epi32(high, 20), _mm_set1_epi32(1023)));
    const __m128i i = _mm_and_si128(_mm_srli_epi32(high, 13), _mm_set1_epi32(127));
    const log_node& a = log_nodes[_mm_cvtsi128_si32(i)];
    const log_node& b = log_nodes[_mm_cvtsi128_si32(_mm_shuffle_epi32(i, 1))];
    const auto lanes = [&](const double log_node::*field) { return _mm_loadh_pd(_mm_load_sd(&(a.*field)), &(b.*field)); };
    const __m128d c = lanes(&log_node::c);
    const __m128d inverse = lanes(&log_node::inverse);
    const __m128d m = _mm_or_pd(_mm_and_pd(x, load_pair(constants.fraction_mask)), load_pair(constants.one));
    // m and c are within 1% of each other: the difference is exact.
    const __m128d d = m - c;
    const __m128d t = d * inverse;
    // d - c·t exactly: c has 9 significant bits, so c times either half of t is exact, and each
    // subtraction cancels to an exact result.
    const __m128d t_upper = _mm_and_pd(t, load_pair(constants.upper_half_mask));
    const __m128d residual = (d - c * t_upper) - c * (t - t_upper);
    // k >= 1: k·ln2_head is at least log c's binade, so the sum's error is (kl - head) + log_hi.
    const __m128d kl = k * load_pair(constants.ln2_head);
    const __m128d log_hi = lanes(&log_node::log_hi);
    const __m128d head = kl + log_hi;
    const __m128d tail = ((kl - head) + log_hi) + (k * load_pair(constants.ln2_tail) + lanes(&log_node::log_lo));
    return {head, tail, t, residual * inverse};
}

// log(1 + t) - t = t²·(-1/2 + t/3 - t²/4 + t³/5 - t⁴/6 + t⁵/7) for |t| <= 2^-8; the next term is
// below 2^-67. Pairs joined by t² and t⁴ keep the chain of dependent steps short.
inline __m128d log1p_minus_identity(__m128d t) noexcept
{
    const auto& s = opaque_log_constants().series;
    const __m128d t2 = t * t;
    const __m128d p01 = load_pair(s[0]) + t * load_pair(s[1]);
    const __m128d p23 = load_pair(s[2]) + t * load_pair(s[3]);
    const __m128d p45 = load_pair(s[4]) + t * load_pair(s[5]);
    return t2 * ((p01 + t2 * p23) + (t2 * t2) * p45);
}

inline double low_lane(__m128d v) noexcept
{
    return _mm_cvtsd_f64(v);
}

inline double high_lane(__m128d v) noexcept
{
    return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
}

// log x as a double_double, absolute error below 2^-65, for finite x >= 2.
inline double_double log_extended(double x) noexcept
{
    const log_reduction r = reduce_log(_mm_set1_pd(x));
    const double t = low_lane(r.t);
    const double series = low_lane(log1p_minus_identity(r.t));
    // |series| < |t|/500, and head >= log 2 is above both.
    const double u = t + series;
    const double u_lo = fast_sum_error(t, series, u);
    const double head = low_lane(r.head);
    const double hi = head + u;
    return {hi, fast_sum_error(head, u, hi) + (low_lane(r.tail) + (low_lane(r.t_lo) + u_lo))};
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_DETAIL_EXTENDED_LOG_HPP
