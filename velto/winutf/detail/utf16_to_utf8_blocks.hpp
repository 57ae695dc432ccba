// UTF-16 -> UTF-8 for text whose surrogates come in pairs, 8 (SSSE3) or 16 (AVX2) units at a time.
//
// Each unit's UTF-8 form is built in a fixed-width slot and the bytes the form has are packed to the
// front. The four bytes of a surrogate pair are split two and two: the high surrogate's slot has the
// first two (from its own bits), the low one's the last two (from its own bits and the two lowest of
// the high one, read one unit back). So every unit is one to three bytes wide on its own, a pair may
// lie across two blocks, and blocks follow each other every 8 or 16 units with nothing carried from
// one to the next. A block is only entered where the unit before it is no high surrogate, or after a
// block of this kind.
//
// A block first checks that each of its high surrogates is followed by a low one and each low one
// preceded by a high one (looking one unit past either end); one that is not writes nothing and
// goes one code point at a time, since what such a surrogate consumes depends on the units before it.
// Slots: two bytes while no unit lies in 0800..FFFF outside the surrogates (ASCII keeps only the
// first), three when all do (CJK text: fixed places, no table), four otherwise.
//
// A block of 8 reads from one unit before it to one after and stores at most 28 bytes past the
// output position of its first unit, which 10 units of room at three bytes each guarantee; one of 16
// stores at most 52 (18 units).
#ifndef VELTO_WINUTF_DETAIL_UTF16_TO_UTF8_BLOCKS_HPP
#define VELTO_WINUTF_DETAIL_UTF16_TO_UTF8_BLOCKS_HPP

#include <velto/winutf/detail/compaction_table.hpp>
#include <velto/winutf/detail/vector_constants.hpp>

#include <immintrin.h>

namespace velto::winutf::detail {

// The last two bytes of the pair whose low surrogate is at p: the first half came with the high one,
// at the end of the block before.
template <class CharOut>
inline void finish_pair(const unsigned short* p, CharOut*& out)
{
    *out++ = static_cast<CharOut>(0x80 | (p[-1] & 3) << 4 | (p[0] >> 6 & 0x0F));
    *out++ = static_cast<CharOut>(0x80 | (p[0] & 0x3F));
}

// Packs the bytes of the forms in slots (index: their lengths, as the table takes them) to out.
template <class CharOut>
__attribute__((target("ssse3"), always_inline)) inline void store_forms(__m128i slots, const compaction_table& table,
                                                                        unsigned index, CharOut*& out)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(slots, control128(table, index)));
    out += table.count[index];
}

__attribute__((target("ssse3"), always_inline)) inline __m128i choose(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The first two bytes of each unit's form, as 16-bit lanes with the first byte low: of a unit below
// 0800 that is no ASCII, and of the surrogates of a pair (its bytes one and two for the high one,
// three and four for the low one, with prev the unit before).
__attribute__((target("ssse3"), always_inline)) inline __m128i two_byte_form(__m128i w)
{
    return _mm_or_si128(_mm_or_si128(_mm_srli_epi16(w, 6), _mm_and_si128(_mm_slli_epi16(w, 8), words128(0x3F00))),
                        words128(0x80C0));
}

// The pair's bits above the low ten are (high & 3FF) + 0x40: F0 | their top three, 80 | the next six.
__attribute__((target("ssse3"), always_inline)) inline __m128i high_surrogate_form(__m128i w)
{
    const __m128i top = _mm_add_epi16(_mm_and_si128(w, words128(0x3FF)), words128(0x40));
    return _mm_or_si128(_mm_or_si128(_mm_srli_epi16(top, 8), _mm_and_si128(_mm_slli_epi16(top, 6), words128(0x3F00))),
                        words128(0x80F0));
}

// 80 | the high surrogate's lowest two bits and the low one's top four, 80 | its low six.
__attribute__((target("ssse3"), always_inline)) inline __m128i low_surrogate_form(__m128i w, __m128i prev)
{
    const __m128i first = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(w, 6), words128(0x0F)),
                                       _mm_slli_epi16(_mm_and_si128(prev, words128(3)), 4));
    return _mm_or_si128(first, _mm_or_si128(_mm_and_si128(_mm_slli_epi16(w, 8), words128(0x3F00)), words128(0x8080)));
}

// The first two bytes of a three-byte form (E0 | the top four bits, 80 | the next six); the third
// is 80 | the low six.
__attribute__((target("ssse3"), always_inline)) inline __m128i three_byte_form(__m128i w)
{
    return _mm_or_si128(_mm_or_si128(_mm_srli_epi16(w, 12), _mm_and_si128(_mm_slli_epi16(w, 2), words128(0x3F00))),
                        words128(0x80E0));
}

// 8 units at p; false, having written nothing, when a surrogate lacks its partner.
template <class CharOut>
__attribute__((target("ssse3"), always_inline)) inline bool utf16_valid_block_ssse3(const unsigned short* p,
                                                                                    CharOut*& out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(w, words128(0xFF80)), zero);
    const __m128i small = _mm_cmpeq_epi16(_mm_and_si128(w, words128(0xF800)), zero);
    const unsigned small_bits = static_cast<unsigned>(_mm_movemask_epi8(small));
    // One bit per unit whose form has more than one byte.
    const unsigned wide = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii, ascii))) & 0xFF;
    __m128i first = choose(ascii, w, two_byte_form(w));
    if (small_bits == 0xFFFF) {
        // Latin text: two-byte slots, ASCII keeping its first byte only.
        store_forms(first, two_byte_forms, wide, out);
        return true;
    }
    const __m128i surrogate = _mm_cmpeq_epi16(_mm_and_si128(w, words128(0xF800)), words128(0xD800));
    const unsigned surrogate_bits = static_cast<unsigned>(_mm_movemask_epi8(surrogate));
    if ((small_bits | surrogate_bits) == 0) {
        // Eight three-byte forms (CJK text): their places are fixed, no table is needed.
        const __m128i a = three_byte_form(w);
        const __m128i b = _mm_or_si128(_mm_and_si128(w, words128(0x3F)), words128(0x80));
        const __m128i three_of_four = _mm_set_epi8(-1, -1, -1, -1, 14, 13, 12, 10, 9, 8, 6, 5, 4, 2, 1, 0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(_mm_unpacklo_epi16(a, b), three_of_four));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12),
                         _mm_shuffle_epi8(_mm_unpackhi_epi16(a, b), three_of_four));
        out += 24;
        return true;
    }
    if (surrogate_bits != 0) {
        const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i kind = words128(0xFC00);
        const __m128i high = _mm_cmpeq_epi16(_mm_and_si128(w, kind), words128(0xD800));
        const __m128i low = _mm_cmpeq_epi16(_mm_and_si128(w, kind), words128(0xDC00));
        const __m128i next_low = _mm_cmpeq_epi16(_mm_and_si128(next, kind), words128(0xDC00));
        const __m128i prev_high = _mm_cmpeq_epi16(_mm_and_si128(prev, kind), words128(0xD800));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(next_low, high), _mm_andnot_si128(prev_high, low))) != 0)
            return false;
        first = choose(high, high_surrogate_form(w), choose(low, low_surrogate_form(w, prev), first));
        if ((small_bits | surrogate_bits) == 0xFFFF) {
            store_forms(first, two_byte_forms, wide, out);
            return true;
        }
    }
    // Four-byte slots, as two 16-bit halves: the three-byte forms in place of the first two bytes, and
    // their third byte in the second half.
    const __m128i three = _mm_andnot_si128(_mm_or_si128(small, surrogate), bytes128(-1));
    first = choose(three, three_byte_form(w), first);
    const __m128i second = _mm_or_si128(_mm_and_si128(w, words128(0x3F)), words128(0x80));
    // Each form's length less one, two bits a unit: one more for a unit that is no ASCII, one more for
    // a three-byte form.
    const unsigned lengths = (~static_cast<unsigned>(_mm_movemask_epi8(ascii)) & 0x5555)
                             + (static_cast<unsigned>(_mm_movemask_epi8(three)) & 0x5555);
    store_forms(_mm_unpacklo_epi16(first, second), four_byte_forms, lengths & 0xFF, out);
    store_forms(_mm_unpackhi_epi16(first, second), four_byte_forms, lengths >> 8, out);
    return true;
}

// The same with AVX2, 16 units at a time.

template <class CharOut>
__attribute__((target("avx2"), always_inline)) inline void store_lanes(__m256i packed, unsigned lo_count,
                                                                       unsigned hi_count, CharOut*& out)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    out += lo_count;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(packed, 1));
    out += hi_count;
}

template <class CharOut>
__attribute__((target("avx2"), always_inline)) inline bool utf16_valid_block_avx2(const unsigned short* p,
                                                                                  CharOut*& out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i ascii = _mm256_cmpeq_epi16(_mm256_and_si256(w, words256(0xFF80)), zero);
    const __m256i small = _mm256_cmpeq_epi16(_mm256_and_si256(w, words256(0xF800)), zero);
    const unsigned small_bits = static_cast<unsigned>(_mm256_movemask_epi8(small));
    // One bit per unit whose form has more than one byte: units 0..7 in bits 0..7, 8..15 in 16..23.
    const unsigned wide = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(ascii, ascii)));
    const unsigned wide_lo = wide & 0xFF, wide_hi = (wide >> 16) & 0xFF;
    const __m256i last6 = _mm256_and_si256(_mm256_slli_epi16(w, 8), words256(0x3F00));
    const __m256i above6 = _mm256_srli_epi16(w, 6);
    __m256i first = _mm256_blendv_epi8(_mm256_or_si256(_mm256_or_si256(above6, last6), words256(0x80C0)), w, ascii);
    if (small_bits == 0xFFFFFFFFu) {
        store_lanes(_mm256_shuffle_epi8(first, control256(two_byte_forms, wide_lo, wide_hi)),
                    two_byte_forms.count[wide_lo], two_byte_forms.count[wide_hi], out);
        return true;
    }
    const __m256i surrogate = _mm256_cmpeq_epi16(_mm256_and_si256(w, words256(0xF800)), words256(0xD800));
    const unsigned surrogate_bits = static_cast<unsigned>(_mm256_movemask_epi8(surrogate));
    const __m256i three_first = _mm256_or_si256(
        _mm256_or_si256(_mm256_srli_epi16(w, 12), _mm256_and_si256(_mm256_slli_epi16(w, 2), words256(0x3F00))),
        words256(0x80E0));
    const __m256i second = _mm256_or_si256(_mm256_and_si256(w, words256(0x3F)), words256(0x80));
    if ((small_bits | surrogate_bits) == 0) {
        const __m256i three_of_four =
            _mm256_broadcastsi128_si256(_mm_set_epi8(-1, -1, -1, -1, 14, 13, 12, 10, 9, 8, 6, 5, 4, 2, 1, 0));
        // In-lane unpacks: units 0..3 and 8..11, then 4..7 and 12..15.
        const __m256i lo = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(three_first, second), three_of_four);
        const __m256i hi = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(three_first, second), three_of_four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(lo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_castsi256_si128(hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(lo, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 36), _mm256_extracti128_si256(hi, 1));
        out += 48;
        return true;
    }
    if (surrogate_bits != 0) {
        const __m256i prev = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        const __m256i kind = words256(0xFC00);
        const __m256i high = _mm256_cmpeq_epi16(_mm256_and_si256(w, kind), words256(0xD800));
        const __m256i low = _mm256_cmpeq_epi16(_mm256_and_si256(w, kind), words256(0xDC00));
        const __m256i next_low = _mm256_cmpeq_epi16(_mm256_and_si256(next, kind), words256(0xDC00));
        const __m256i prev_high = _mm256_cmpeq_epi16(_mm256_and_si256(prev, kind), words256(0xD800));
        if (_mm256_movemask_epi8(
                _mm256_or_si256(_mm256_andnot_si256(next_low, high), _mm256_andnot_si256(prev_high, low)))
            != 0)
            return false;
        const __m256i top = _mm256_add_epi16(_mm256_and_si256(w, words256(0x3FF)), words256(0x40));
        const __m256i high_form = _mm256_or_si256(
            _mm256_or_si256(_mm256_srli_epi16(top, 8), _mm256_and_si256(_mm256_slli_epi16(top, 6), words256(0x3F00))),
            words256(0x80F0));
        const __m256i low_form =
            _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(above6, words256(0x0F)),
                                            _mm256_slli_epi16(_mm256_and_si256(prev, words256(3)), 4)),
                            _mm256_or_si256(last6, words256(0x8080)));
        first = _mm256_blendv_epi8(_mm256_blendv_epi8(first, high_form, high), low_form, low);
        if ((small_bits | surrogate_bits) == 0xFFFFFFFFu) {
            store_lanes(_mm256_shuffle_epi8(first, control256(two_byte_forms, wide_lo, wide_hi)),
                        two_byte_forms.count[wide_lo], two_byte_forms.count[wide_hi], out);
            return true;
        }
    }
    const __m256i three = _mm256_andnot_si256(_mm256_or_si256(small, surrogate), bytes256(-1));
    first = _mm256_blendv_epi8(first, three_first, three);
    // Two bits a unit, units 0..3, 4..7, 8..11 and 12..15 in the four bytes.
    const unsigned lengths = (~static_cast<unsigned>(_mm256_movemask_epi8(ascii)) & 0x55555555u)
                             + (static_cast<unsigned>(_mm256_movemask_epi8(three)) & 0x55555555u);
    const unsigned l0 = lengths & 0xFF, l1 = (lengths >> 8) & 0xFF, l2 = (lengths >> 16) & 0xFF, l3 = lengths >> 24;
    // In-lane unpacks: the slots of units 0..3 and 8..11, then of 4..7 and 12..15. Putting the lanes
    // in order first (units 0..7, then 8..15) lets each half go out as one.
    const __m256i slots_a = _mm256_unpacklo_epi16(first, second);
    const __m256i slots_b = _mm256_unpackhi_epi16(first, second);
    store_lanes(
        _mm256_shuffle_epi8(_mm256_permute2x128_si256(slots_a, slots_b, 0x20), control256(four_byte_forms, l0, l1)),
        four_byte_forms.count[l0], four_byte_forms.count[l1], out);
    store_lanes(
        _mm256_shuffle_epi8(_mm256_permute2x128_si256(slots_a, slots_b, 0x31), control256(four_byte_forms, l2, l3)),
        four_byte_forms.count[l2], four_byte_forms.count[l3], out);
    return true;
}

} // namespace velto::winutf::detail

#endif // VELTO_WINUTF_DETAIL_UTF16_TO_UTF8_BLOCKS_HPP
