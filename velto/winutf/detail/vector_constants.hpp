// Vector constants for the block conversions: a byte or a 16-bit value in every place.
//
// GCC builds a 256-bit constant from an immediate (two or three instructions) wherever it is used,
// also inside loops; seen through an empty asm it is built once before the loop instead, and kept in
// a register or read from the stack. 128-bit constants come from memory as they are.
#ifndef VELTO_WINUTF_DETAIL_VECTOR_CONSTANTS_HPP
#define VELTO_WINUTF_DETAIL_VECTOR_CONSTANTS_HPP

#include <immintrin.h>

namespace velto::winutf::detail {

__attribute__((target("sse2"), always_inline)) inline __m128i bytes128(int v)
{
    return _mm_set1_epi8(static_cast<char>(v));
}

__attribute__((target("sse2"), always_inline)) inline __m128i words128(int v)
{
    return _mm_set1_epi16(static_cast<short>(v));
}

__attribute__((target("avx2"), always_inline)) inline __m256i bytes256(int v)
{
    __m256i r = _mm256_set1_epi8(static_cast<char>(v));
    asm("" : "+x"(r));
    return r;
}

__attribute__((target("avx2"), always_inline)) inline __m256i words256(int v)
{
    __m256i r = _mm256_set1_epi16(static_cast<short>(v));
    asm("" : "+x"(r));
    return r;
}

} // namespace velto::winutf::detail

#endif // VELTO_WINUTF_DETAIL_VECTOR_CONSTANTS_HPP
