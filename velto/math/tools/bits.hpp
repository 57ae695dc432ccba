// Access to the bits of a double through the SSE registers. On i686 the compiler's own way to a
// double's 64-bit pattern is a general register pair through memory, and a double assembled there
// is read back from two 32-bit stores, which the processor cannot forward to the 64-bit load; these
// stay in the vector unit (on x86_64 they compile to the plain register moves).
#ifndef VELTO_MATH_TOOLS_BITS_HPP
#define VELTO_MATH_TOOLS_BITS_HPP

#include <emmintrin.h>

#include <cstdint>

namespace velto::math::tools {

#if defined(__x86_64__)
// |x|: the compiler's own mask on the SSE register.
inline double abs(double x) noexcept
{
    return __builtin_fabs(x);
}

inline float abs(float x) noexcept
{
    return __builtin_fabsf(x);
}
#else
// |x| by a mask on the SSE register: for std::fabs the compiler takes the x87 unit on i686 where the
// value passes through memory, a store and a load more on the way.
inline double abs(double x) noexcept
{
    return _mm_cvtsd_f64(_mm_and_pd(_mm_set_sd(x), _mm_castsi128_pd(_mm_set_epi64x(0, 0x7FFFFFFFFFFFFFFF))));
}

inline float abs(float x) noexcept
{
    return _mm_cvtss_f32(_mm_and_ps(_mm_set_ss(x), _mm_castsi128_ps(_mm_set_epi32(0, 0, 0, 0x7FFFFFFF))));
}
#endif // __x86_64__

// The upper 32 bits: sign, exponent and the top 20 significand bits.
inline std::uint32_t high_word(double x) noexcept
{
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_epi64(_mm_castpd_si128(_mm_set_sd(x)), 32)));
}

// 2^-k·x, where k is the exponent field (sign included) of the bit pattern of x less that of c.
inline double minus_exponent(double x, std::uint64_t c) noexcept
{
    const __m128i v = _mm_castpd_si128(_mm_set_sd(x));
    const __m128i offset = _mm_sub_epi64(v, _mm_set_epi64x(0, static_cast<long long>(c)));
    const __m128i exponent = _mm_and_si128(offset, _mm_set_epi64x(0, static_cast<long long>(0xFFF0000000000000ull)));
    return _mm_cvtsd_f64(_mm_castsi128_pd(_mm_sub_epi64(v, exponent)));
}

// 2^k for -1022 <= k <= 1023, from its exponent field.
inline double power_of_two(int k) noexcept
{
    return _mm_cvtsd_f64(_mm_castsi128_pd(_mm_slli_epi64(_mm_cvtsi32_si128(k + 1023), 52)));
}

// The significand of a normal x as a value in [0.5, 1): frexp's, for normal x.
inline double with_exponent_of_half(double x) noexcept
{
    const __m128i significand = _mm_and_si128(_mm_castpd_si128(_mm_set_sd(x)), _mm_set_epi64x(0, 0x000FFFFFFFFFFFFF));
    return _mm_cvtsd_f64(_mm_castsi128_pd(_mm_or_si128(significand, _mm_set_epi64x(0, 0x3FE0000000000000))));
}

// A positive x rounded to 18 significant bits, ties upward: half a unit of the 18th bit added to the
// bits, and those below it cleared (a carry into the exponent gives the next power of two, rightly).
inline double rounded_to_18_bits(double x) noexcept
{
    const __m128i bits = _mm_add_epi64(_mm_castpd_si128(_mm_set_sd(x)), _mm_set_epi64x(0, 0x400000000));
    return _mm_cvtsd_f64(_mm_castsi128_pd(_mm_and_si128(bits, _mm_set_epi64x(0, -0x800000000))));
}

#if !defined(__x86_64__)
// For functions that do nothing but bit operations on a double, on i686: the vector instructions on
// the double's own register, by asm. Through the vector types of the intrinsics, the compiler would
// realign the stack for the spill slots they might need, and copy the argument to reach its halves.

// The upper 32 bits of x.
inline std::uint32_t scalar_high_word(double x) noexcept
{
    double upper;
    std::uint32_t w;
    asm("pshufd $0xE5, %1, %0" : "=x"(upper) : "x"(x));
    asm("movd %1, %0" : "=r"(w) : "x"(upper));
    return w;
}

// The sign bit of x alone: +0 or -0.
inline double scalar_sign_of(double x) noexcept
{
    alignas(16) static constexpr double sign[2] = {-0.0, 0.0};
    asm("andpd %1, %0" : "+x"(x) : "m"(sign));
    return x;
}

// x with its n lowest bits cleared, 0 <= n < 64.
inline double scalar_with_bits_below_cleared(double x, int n) noexcept
{
    double count, mask;
    asm("movd %1, %0" : "=x"(count) : "r"(n));
    asm("pcmpeqd %0, %0\n\tpsllq %1, %0" : "=&x"(mask) : "x"(count));
    asm("andpd %1, %0" : "+x"(x) : "x"(mask));
    return x;
}

// The bits of x plus 2^n, 0 <= n < 64.
inline double scalar_plus_bits(double x, int n) noexcept
{
    double count, bit;
    asm("movd %1, %0" : "=x"(count) : "r"(n));
    asm("pcmpeqd %0, %0\n\tpsrlq $63, %0\n\tpsllq %1, %0" : "=&x"(bit) : "x"(count));
    asm("paddq %1, %0" : "+x"(x) : "x"(bit));
    return x;
}
#endif // !__x86_64__

// x with the `bits` lowest significand bits cleared.
template <int bits>
inline double clear_low_bits(double x) noexcept
{
    const __m128i mask = _mm_set_epi64x(0, static_cast<long long>(~0ull << bits));
    return _mm_cvtsd_f64(_mm_and_pd(_mm_set_sd(x), _mm_castsi128_pd(mask)));
}

} // namespace velto::math::tools

#endif // VELTO_MATH_TOOLS_BITS_HPP
