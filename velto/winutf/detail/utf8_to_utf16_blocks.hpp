// UTF-8 -> UTF-16 for any text, 16 (SSSE3) or 32 (AVX2) input bytes at a time: the careful blocks,
// which give exactly what the one-at-a-time conversion gives, malformed sequences included.
//
// Every position of the block is decoded as if a step started there: its length and what it gives
// (a character, a surrogate pair or U+FFFD) follow from the byte there and the three after it, all
// positions at once. Which positions really start a step is then a chain: the block's first byte
// does, and each step's length leads to the next. In valid text the starts are exactly the bytes that
// are no continuation bytes; malformed text changes that only near the fault (a byte that breaks a
// sequence is consumed with it), so that guess is corrected on the bit masks until it holds. The
// units of the starts, and the low surrogates after four-byte starts, are then packed to the front.
//
// Blocks follow each other every 16 or 32 bytes, whatever they hold, so that the next block's loads
// never wait for this one's result: only how many of its first bytes the last step consumed (0 to 3)
// goes from one block to the next. A block reads 3 bytes past its end (its last start may announce
// three trail bytes) and writes whole vectors of 8 units; its stores end at most its width + 1 units
// past the output position of its first byte, so 20 (36) bytes before the end of the room guarantee
// theirs.
#ifndef VELTO_WINUTF_DETAIL_UTF8_TO_UTF16_BLOCKS_HPP
#define VELTO_WINUTF_DETAIL_UTF8_TO_UTF16_BLOCKS_HPP

#include <velto/winutf/detail/compaction_table.hpp>
#include <velto/winutf/detail/vector_constants.hpp>
#include <velto/winutf/detail/utf8_valid_blocks.hpp>

#include <cstdint>

#include <immintrin.h>

namespace velto::winutf::detail {

// Bit masks over a block's positions, as starts of a step: the steps that consume two, three or four
// bytes (the rest one), those that give a character, and those that give a surrogate pair.
struct utf8_steps {
    std::uint32_t len2, len3, len4, good, pair;
};

// The positions that start a step, found from the guess that every position no earlier one's step
// would cover does (in valid text: every non-continuation byte), and the positions whose units are
// kept; last_pair tells whether a pair starts at the last position, whose low surrogate has no lane of
// its own. carry is how many bytes at the block's start the step before it consumed; next_carry the
// same for the next block; clean tells whether every start gives a character. Returns false when a
// four-byte sequence that is no start is followed by a start (too rare to give the second one a way to
// keep its own unit from the vector's surrogate lanes): the block then goes one code point at a time.
// 32-bit masks throughout, even for 32 positions: a 32-bit processor would spend two registers on
// each wider one.
template <unsigned Width>
__attribute__((always_inline)) inline bool utf8_block_starts(const utf8_steps& s, unsigned carry, std::uint32_t& keep,
                                                             bool& last_pair, unsigned& next_carry, bool& clean)
{
    constexpr std::uint32_t all = Width == 32 ? 0xFFFFFFFFu : (1u << Width) - 1;
    const std::uint32_t rest = (all << carry) & all;
    const std::uint32_t len2 = s.len2 & rest, len3 = s.len3 & rest, len4 = s.len4 & rest;
    const std::uint32_t len1 = ~(len2 | len3 | len4) & all;
    const std::uint32_t first = 1u << carry;
    std::uint32_t starts = (~((len2 | len3 | len4) << 1 | (len3 | len4) << 2 | len4 << 3) & rest) | first;
    // Position k's start depends only on the four before it, so each round fixes at least one more
    // position and the loop ends within Width + 1 rounds. The guess fails only where a step would
    // start inside another one (C3 C3 A9: the second C3 is taken by the first), so one round mostly
    // does.
    for (;;) {
        const std::uint32_t next =
            (first | (starts & len1) << 1 | (starts & len2) << 2 | (starts & len3) << 3 | (starts & len4) << 4) & all;
        if (next == starts)
            break;
        starts = next;
    }
    if ((((s.pair & ~starts) << 1) & starts) != 0)
        return false;
    // Where the last step ends: bit k for position Width + k.
    const std::uint32_t beyond = (starts & len1) >> (Width - 1) | (starts & len2) >> (Width - 2)
                                 | (starts & len3) >> (Width - 3) | (starts & len4) >> (Width - 4);
    next_carry = static_cast<unsigned>(__builtin_ctz(beyond));
    keep = (starts | (starts & s.pair) << 1) & all;
    last_pair = ((starts & s.pair) >> (Width - 1)) != 0;
    clean = (starts & ~s.good) == 0;
    return true;
}

// The low surrogate of a pair that starts at a block's last position, written after the block's
// units and kept only when that pair is a start: the store is harmless otherwise, the block has room
// for a unit per byte.
template <unsigned Width, class CharOut>
inline void finish_utf8_block(const unsigned char* p, bool last_pair, CharOut*& out)
{
    *out = static_cast<CharOut>(0xDC00 | (p[Width + 1] & 0x0F) << 6 | (p[Width + 2] & 0x3F));
    out += last_pair;
}

// One block of 16 at p, whose first carry bytes the step before consumed; clean tells whether it met
// no malformed sequence. Returns false, having written nothing, when the block must go one code point
// at a time.
template <class CharOut>
__attribute__((target("ssse3"), always_inline)) inline bool utf8_block_ssse3(const unsigned char* p, CharOut*& out,
                                                                             unsigned& carry, bool& clean)
{
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i n1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i n2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    const __m128i n3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3));
    // Signed bytes: continuation bytes 80..BF are -128..-65, leads C0..FF -64..-1.
    const __m128i below_c0 = bytes128(-64);
    const __m128i t1 = _mm_cmpgt_epi8(below_c0, n1), t2 = _mm_cmpgt_epi8(below_c0, n2);
    const __m128i t3 = _mm_cmpgt_epi8(below_c0, n3);
    const __m128i ascii = _mm_cmpgt_epi8(b, bytes128(-1));
    // Each of these but the last also holds for ASCII, which the combinations cancel.
    const __m128i from_c2 = _mm_cmpgt_epi8(b, bytes128(-63));
    const __m128i from_e0 = _mm_cmpgt_epi8(b, bytes128(-33));
    const __m128i from_f0 = _mm_cmpgt_epi8(b, bytes128(-17));
    const __m128i upto_f4 = _mm_cmpgt_epi8(bytes128(-11), b);
    const __m128i lead2 = _mm_andnot_si128(from_e0, from_c2);
    const __m128i lead34 = _mm_and_si128(from_e0, upto_f4);
    const __m128i lead4 = _mm_and_si128(from_f0, upto_f4);
    const __m128i lead3 = _mm_andnot_si128(from_f0, lead34);
    const __m128i trail12 = _mm_and_si128(t1, t2);
    // The high byte of each position's unit as a three-byte character (the code point's bits 8 to
    // 15) and as a pair's high surrogate (D800 + (bits above the low ten) - 0x40, borrowing when the
    // second byte's six bits are below 0x10). They also tell the values that are no characters: a
    // three-byte one below 0800 or a surrogate, a four-byte one whose high surrogate would not be one.
    const __m128i nibble = bytes128(0x0F);
    const __m128i mid1 = _mm_and_si128(_mm_srli_epi16(n1, 2), nibble);
    const __m128i high3 = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(b, 4), bytes128(0xF0)), mid1);
    const __m128i high4 =
        _mm_add_epi8(_mm_add_epi8(_mm_and_si128(b, bytes128(7)), bytes128(0xD8)), _mm_cmpgt_epi8(bytes128(-112), n1));
    const __m128i zero = _mm_setzero_si128();
    const __m128i not3 = _mm_or_si128(_mm_cmpeq_epi8(_mm_subs_epu8(high3, bytes128(7)), zero),
                                      _mm_cmpeq_epi8(_mm_and_si128(high3, bytes128(0xF8)), bytes128(0xD8)));
    const __m128i is4 = _mm_cmpeq_epi8(_mm_and_si128(high4, bytes128(0xFC)), bytes128(0xD8));
    const __m128i valid2 = _mm_and_si128(lead2, t1);
    const __m128i valid3 = _mm_andnot_si128(not3, _mm_and_si128(lead3, trail12));
    const __m128i valid4 = _mm_and_si128(_mm_and_si128(lead4, trail12), _mm_and_si128(t3, is4));
    const __m128i good = _mm_or_si128(_mm_or_si128(ascii, valid2), _mm_or_si128(valid3, valid4));
    // A broken sequence consumes the bytes up to the one that breaks it; an overlong or out-of-range
    // one only its lead byte.
    utf8_steps steps;
    steps.len2 = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(lead2, _mm_andnot_si128(t1, lead34))));
    steps.len3 =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(t2, _mm_and_si128(lead34, t1)), valid3)));
    steps.len4 = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(t3, _mm_and_si128(lead4, trail12)), valid4)));
    steps.good = static_cast<unsigned>(_mm_movemask_epi8(good));
    steps.pair = static_cast<unsigned>(_mm_movemask_epi8(valid4));
    // The units first, so that only they stay live across the loop that finds the starts. The low
    // bytes: (first << 6 | second & 3F) of two bytes is that of a two-byte character at its
    // lead and of a three-byte one at its second byte; the high surrogate's at the lead, the low one's
    // in the lane after, built there as a three-byte character's unit with DC for the lead's bits.
    const __m128i six = bytes128(0x3F);
    const __m128i top2 = bytes128(0xC0);
    const __m128i low01 = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(b, 6), top2), _mm_and_si128(n1, six));
    const __m128i low12 = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(n1, 6), top2), _mm_and_si128(n2, six));
    // Blocks without a pair (most) leave the surrogates out.
    const __m128i high23 =
        _mm_or_si128(_mm_and_si128(valid2, _mm_and_si128(_mm_srli_epi16(b, 2), nibble)), _mm_and_si128(valid3, high3));
    __m128i low, high;
    if (steps.pair == 0) {
        const __m128i replaced = _mm_andnot_si128(good, bytes128(-1));
        low = _mm_or_si128(_mm_or_si128(_mm_and_si128(ascii, b), _mm_and_si128(valid2, low01)),
                           _mm_or_si128(_mm_and_si128(valid3, low12), _mm_andnot_si128(bytes128(2), replaced)));
        high = _mm_or_si128(high23, replaced);
    } else {
        const __m128i low4 = _mm_sub_epi8(_mm_or_si128(_mm_and_si128(_mm_slli_epi16(n1, 2), bytes128(0xFC)),
                                                       _mm_and_si128(_mm_srli_epi16(n2, 4), bytes128(3))),
                                          bytes128(0x40));
        const __m128i after4 = _mm_slli_si128(valid4, 1);
        const __m128i replaced = _mm_andnot_si128(_mm_or_si128(good, after4), bytes128(-1));
        low = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(ascii, b), _mm_and_si128(valid2, low01)),
            _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_or_si128(valid3, after4), low12), _mm_and_si128(valid4, low4)),
                         _mm_andnot_si128(bytes128(2), replaced)));
        high = _mm_or_si128(_mm_or_si128(high23, _mm_and_si128(after4, _mm_or_si128(mid1, bytes128(0xDC)))),
                            _mm_or_si128(_mm_and_si128(valid4, high4), replaced));
    }
    std::uint32_t keep = 0;
    bool last_pair = false;
    if (!utf8_block_starts<16>(steps, carry, keep, last_pair, carry, clean))
        return false;
    store_kept_units(low, high, keep, out);
    if (steps.pair != 0)
        finish_utf8_block<16>(p, last_pair, out);
    return true;
}

// The same pointer, though the compiler cannot tell: the bytes are read through it again instead of
// being kept in registers from the first reading, which on a 32-bit processor (8 vector registers)
// means stores to the stack and loads back, more work than reading the input again.
inline const unsigned char* read_again(const unsigned char* p)
{
    asm("" : "+r"(p));
    return p;
}

// The same with AVX2, 32 bytes at a time; blends take the place of the and/or selections.
template <class CharOut>
__attribute__((target("avx2"), always_inline)) inline bool utf8_block_avx2(const unsigned char* p, CharOut*& out,
                                                                           unsigned& carry, bool& clean)
{
    utf8_steps steps;
    __m256i valid2, valid3, valid4, high3, high4;
    {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i n1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        const __m256i below_c0 = bytes256(-64);
        const __m256i t1 = _mm256_cmpgt_epi8(below_c0, n1);
        const __m256i t2 = _mm256_cmpgt_epi8(below_c0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2)));
        const __m256i t3 = _mm256_cmpgt_epi8(below_c0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 3)));
        const __m256i from_c2 = _mm256_cmpgt_epi8(b, bytes256(-63));
        const __m256i from_e0 = _mm256_cmpgt_epi8(b, bytes256(-33));
        const __m256i from_f0 = _mm256_cmpgt_epi8(b, bytes256(-17));
        const __m256i upto_f4 = _mm256_cmpgt_epi8(bytes256(-11), b);
        const __m256i lead2 = _mm256_andnot_si256(from_e0, from_c2);
        const __m256i lead34 = _mm256_and_si256(from_e0, upto_f4);
        const __m256i lead4 = _mm256_and_si256(from_f0, upto_f4);
        const __m256i lead3 = _mm256_andnot_si256(from_f0, lead34);
        const __m256i trail12 = _mm256_and_si256(t1, t2);
        const __m256i zero = _mm256_setzero_si256();
        // As in the block of 16: the high bytes of a three-byte character and of a high surrogate.
        high3 = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(b, 4), bytes256(0xF0)),
                                _mm256_and_si256(_mm256_srli_epi16(n1, 2), bytes256(0x0F)));
        high4 = _mm256_add_epi8(_mm256_add_epi8(_mm256_and_si256(b, bytes256(7)), bytes256(0xD8)),
                                _mm256_cmpgt_epi8(bytes256(-112), n1));
        const __m256i not3 =
            _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_subs_epu8(high3, bytes256(7)), zero),
                            _mm256_cmpeq_epi8(_mm256_and_si256(high3, bytes256(0xF8)), bytes256(0xD8)));
        const __m256i is4 = _mm256_cmpeq_epi8(_mm256_and_si256(high4, bytes256(0xFC)), bytes256(0xD8));
        valid2 = _mm256_and_si256(lead2, t1);
        valid3 = _mm256_andnot_si256(not3, _mm256_and_si256(lead3, trail12));
        valid4 = _mm256_and_si256(_mm256_and_si256(lead4, trail12), _mm256_and_si256(t3, is4));
        steps.len2 =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(lead2, _mm256_andnot_si256(t1, lead34))));
        steps.len3 = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_andnot_si256(t2, _mm256_and_si256(lead34, t1)), valid3)));
        steps.len4 = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_andnot_si256(t3, _mm256_and_si256(lead4, trail12)), valid4)));
        // ASCII is good too; its sign bit is clear, which also makes the bytes themselves the mask of
        // the rest below.
        steps.good = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(b))
                     | static_cast<std::uint32_t>(
                         _mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(valid2, valid3), valid4)));
        steps.pair = static_cast<std::uint32_t>(_mm256_movemask_epi8(valid4));
    }
    // The units before the starts, so that only they stay live across the loop that finds them.
    const unsigned char* const q = read_again(p);
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i n1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
    const __m256i n2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 2));
    const __m256i six = bytes256(0x3F);
    const __m256i top2 = bytes256(0xC0);
    const __m256i low01 = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(b, 6), top2), _mm256_and_si256(n1, six));
    const __m256i low12 = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(n1, 6), top2), _mm256_and_si256(n2, six));
    __m256i low = _mm256_blendv_epi8(b, bytes256(0xFD), b);
    low = _mm256_blendv_epi8(low, low01, valid2);
    __m256i high =
        _mm256_blendv_epi8(bytes256(0xFF), _mm256_and_si256(_mm256_srli_epi16(b, 2), bytes256(0x0F)), valid2);
    high = _mm256_blendv_epi8(high, high3, valid3);
    // Blocks without a pair (most) leave the surrogates out.
    if (steps.pair == 0) {
        low = _mm256_blendv_epi8(low, low12, valid3);
    } else {
        const __m256i low4 = _mm256_sub_epi8(_mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(n1, 2), bytes256(0xFC)),
                                                             _mm256_and_si256(_mm256_srli_epi16(n2, 4), bytes256(3))),
                                             bytes256(0x40));
        // One byte on across the lanes: the low lane's last byte goes to the high lane's first.
        const __m256i after4 = _mm256_alignr_epi8(valid4, _mm256_permute2x128_si256(valid4, valid4, 0x08), 15);
        low = _mm256_blendv_epi8(low, low12, _mm256_or_si256(valid3, after4));
        low = _mm256_blendv_epi8(low, low4, valid4);
        const __m256i mid1 = _mm256_and_si256(_mm256_srli_epi16(n1, 2), bytes256(0x0F));
        high = _mm256_blendv_epi8(high, _mm256_or_si256(mid1, bytes256(0xDC)), after4);
        high = _mm256_blendv_epi8(high, high4, valid4);
    }
    high = _mm256_blendv_epi8(_mm256_setzero_si256(), high, b);
    std::uint32_t keep = 0;
    bool last_pair = false;
    if (!utf8_block_starts<32>(steps, carry, keep, last_pair, carry, clean))
        return false;
    store_kept_units(low, high, keep, out);
    if (steps.pair != 0)
        finish_utf8_block<32>(p, last_pair, out);
    return true;
}

} // namespace velto::winutf::detail

#endif // VELTO_WINUTF_DETAIL_UTF8_TO_UTF16_BLOCKS_HPP
