// UTF-8 -> UTF-16 for well-formed text, 16 (SSSE3) or 32 (AVX2) bytes at a time.
//
// A block takes the characters that END in it. The bytes before it that such a character starts
// with come in through loads one, two and three bytes back (q1, q2, q3: the byte that many places
// before each position), so blocks follow each other every 16 or 32 bytes with nothing carried from
// one to the next. A block is only entered where everything before the first character ending in it
// has been written: after a block of this kind, or where no byte among the three before announces a
// byte from the block on.
//
// The block first checks that all its bytes are well-formed: a continuation byte exactly where a lead
// byte one, two or three places before announces one, no byte that cannot lead (C0, C1, F5 and
// above), and no second byte that makes an overlong form, a surrogate or a value above U+10FFFF.
// A block that fails writes nothing; the careful blocks take it. Otherwise each character's unit is
// built a byte at a time at its last byte: the low byte from that byte and the one before, the high
// byte from the two before. A four-byte character also keeps its third byte, where its high
// surrogate is built, when its last byte lies in the block too; when the third byte lies before the
// block, the block writes that unit first. The kept units are packed to the front.
//
// Which bytes the checks and the units need depends on the longest character: blocks without
// four-byte ones (all of the Basic Multilingual Plane) skip the surrogates and most checks.
//
// A block of 16 reads from 3 bytes before it to its end and stores at most 17 units past the output
// position of the first character ending in it (which starts at most 3 bytes before the block), so
// 20 bytes before the end of the room guarantee its stores; one of 32 needs 36.
#ifndef VELTO_WINUTF_DETAIL_UTF8_VALID_BLOCKS_HPP
#define VELTO_WINUTF_DETAIL_UTF8_VALID_BLOCKS_HPP

#include <velto/winutf/detail/compaction_table.hpp>
#include <velto/winutf/detail/vector_constants.hpp>

#include <cstddef>

#include <immintrin.h>

namespace velto::winutf::detail {

// How many bytes before p the character that ends at or after p starts, in text whose characters
// before p are well-formed: 0 when p starts one.
inline unsigned utf8_reach_back(const unsigned char* p)
{
    return p[-1] >= 0xC0 ? 1 : p[-2] >= 0xE0 ? 2 : p[-3] >= 0xF0 ? 3 : 0;
}

// The high surrogate of a four-byte character whose last byte is at p and whose third byte is the
// one before: written at out, which moves on only when that is so (the store is harmless otherwise,
// the block's own units overwrite it).
template <class CharOut>
inline void write_high_surrogate_before(const unsigned char* p, CharOut*& out)
{
    const unsigned bits = ((p[-3] & 7u) << 8 | (p[-2] & 0x3Fu) << 2 | (p[-1] & 0x3Fu) >> 4) - 0x40;
    *out = static_cast<CharOut>(0xD800 + bits);
    out += p[-3] >= 0xF0;
}

// Lead bytes with the second bytes they must not have, as three nibble tables whose entries have a
// bit in common exactly for a bad pair (lead's high nibble, lead's low nibble, second byte's high
// nibble): C0 and C1 (overlong, whatever follows), E0 80..9F (overlong), ED A0..BF (surrogates),
// F0 80..8F (overlong), F4 90..BF (above U+10FFFF), F5 to FF (whatever follows).
struct utf8_pair_tables {
    alignas(16) unsigned char lead_high[16], lead_low[16], second_high[16];
};

inline constexpr utf8_pair_tables utf8_bad_pairs = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0x06, 0x38},
    {0x0B, 0x01, 0, 0, 0x10, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x24, 0x20, 0x20},
    {0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x2B, 0x33, 0x35, 0x35, 0x21, 0x21, 0x21, 0x21},
};

// Runs of ASCII from p while left >= 0 (taking 16 from it for each block), where the three bytes before
// p are ASCII too, so that no character reaches in: 16 bytes at a time, a loop as tight as can be.
template <class CharOut>
__attribute__((target("sse2"), always_inline)) inline void widen_ascii_run(const unsigned char*& p, CharOut*& out,
                                                                           std::ptrdiff_t& left)
{
    if (left < 0
        || _mm_movemask_epi8(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 3))))
               != 0)
        return;
    do {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(b) != 0)
            return;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(b, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + 1, _mm_unpackhi_epi8(b, _mm_setzero_si128()));
        p += 16;
        out += 16;
        left -= 16;
    } while (left >= 0);
}

// Packs the units (low and high bytes apart) of the positions in keep to out.
template <class CharOut>
__attribute__((target("ssse3"), always_inline)) inline void store_kept_units(__m128i low, __m128i high, unsigned keep,
                                                                             CharOut*& out)
{
    const unsigned keep_lo = keep & 0xFF, keep_hi = keep >> 8;
    const __m128i first = _mm_shuffle_epi8(_mm_unpacklo_epi8(low, high), control128(kept_units, keep_lo));
    const __m128i second = _mm_shuffle_epi8(_mm_unpackhi_epi8(low, high), control128(kept_units, keep_hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
    out += kept_units.count[keep_lo];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), second);
    out += kept_units.count[keep_hi];
}

// The 16 bytes at p; false, having written nothing, when they are not all well-formed.
template <class CharOut>
__attribute__((target("ssse3"), always_inline)) inline bool utf8_valid_block_ssse3(const unsigned char* p,
                                                                                   CharOut*& out)
{
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i q3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 3));
    const __m128i zero = _mm_setzero_si128();
    const __m128i q1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
    const __m128i q2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 2));
    // Signed bytes: continuation bytes 80..BF are -128..-65.
    const __m128i cont = _mm_cmpgt_epi8(bytes128(-64), b);
    // Non-zero where the byte one place back leads any sequence, two places back a three- or
    // four-byte one: bytes that must be continuation bytes.
    const __m128i lead1 = _mm_subs_epu8(q1, bytes128(0xBF));
    const __m128i lead2 = _mm_subs_epu8(q2, bytes128(0xDF));
    // Kept: the last byte of each character (and the third of a four-byte one), which no lead is and
    // no byte after a three- or four-byte lead.
    const unsigned keep = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_or_si128(_mm_subs_epu8(b, bytes128(0xBF)), _mm_subs_epu8(q1, bytes128(0xDF))), zero)));
    // The unit's low byte: the last byte's six bits and two from the byte before; ASCII as it is.
    const __m128i low = _mm_or_si128(_mm_and_si128(b, bytes128(0x7F)),
                                     _mm_and_si128(cont, _mm_and_si128(_mm_slli_epi16(q1, 6), bytes128(0xC0))));
    // Four bits from the byte before (of a two-byte lead, the fifth is 0).
    const __m128i mid = _mm_and_si128(_mm_srli_epi16(q1, 2), bytes128(0x0F));
    const __m128i upper = _mm_max_epu8(b, q3);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(upper, bytes128(0xEF)), zero)) == 0xFFFF) {
        // No four-byte lead among the block and the three bytes before. Like the pair tables below,
        // the checks look at each lead with the byte after it, so that a lead at the block's last
        // place is checked by the next block, whichever checks that one takes.
        const __m128i shape = _mm_xor_si128(_mm_cmpeq_epi8(_mm_or_si128(lead1, lead2), zero), cont);
        const __m128i bad = _mm_or_si128(
            _mm_cmpeq_epi8(_mm_and_si128(q1, bytes128(0xFE)), bytes128(0xC0)),
            _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(q1, bytes128(0xE0)), _mm_cmpgt_epi8(bytes128(-96), b)),
                         _mm_and_si128(_mm_cmpeq_epi8(q1, bytes128(0xED)), _mm_cmpgt_epi8(b, bytes128(-97)))));
        if (_mm_movemask_epi8(_mm_andnot_si128(bad, shape)) != 0xFFFF)
            return false;
        // A three-byte lead two places back gives the top four bits: E0..EF less E0.
        const __m128i high =
            _mm_and_si128(cont, _mm_or_si128(mid, _mm_slli_epi16(_mm_subs_epu8(q2, bytes128(0xE0)), 4)));
        store_kept_units(low, high, keep, out);
        return true;
    }
    const __m128i lead3 = _mm_subs_epu8(q3, bytes128(0xEF));
    const __m128i shape = _mm_xor_si128(_mm_cmpeq_epi8(_mm_or_si128(_mm_or_si128(lead1, lead2), lead3), zero), cont);
    const __m128i nibble = bytes128(0x0F);
    const __m128i bad = _mm_and_si128(
        _mm_and_si128(_mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(utf8_bad_pairs.lead_high)),
                                       _mm_and_si128(_mm_srli_epi16(q1, 4), nibble)),
                      _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(utf8_bad_pairs.lead_low)),
                                       _mm_and_si128(q1, nibble))),
        _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(utf8_bad_pairs.second_high)),
                         _mm_and_si128(_mm_srli_epi16(b, 4), nibble)));
    if (_mm_movemask_epi8(_mm_and_si128(shape, _mm_cmpeq_epi8(bad, zero))) != 0xFFFF)
        return false;
    // Last bytes: as above, the lead's four bits masked (a four-byte lead two places back means a
    // third byte, replaced below), and D8..DF | mid = DC | its low two bits for a four-byte
    // character's last byte.
    const __m128i high_last = _mm_and_si128(
        cont, _mm_or_si128(_mm_or_si128(mid, _mm_and_si128(_mm_slli_epi16(_mm_subs_epu8(q2, bytes128(0xE0)), 4),
                                                           bytes128(0xF0))),
                           _mm_andnot_si128(_mm_cmpeq_epi8(lead3, zero), bytes128(0xDC))));
    // Third bytes: the high surrogate D800 + (bits above the low ten) - 0x40, with the lead two places
    // back and the second byte one place back; the low byte borrows when the second byte's six bits
    // are below 0x10.
    const __m128i low_third = _mm_sub_epi8(_mm_or_si128(_mm_and_si128(_mm_slli_epi16(q1, 2), bytes128(0xFC)),
                                                        _mm_and_si128(_mm_srli_epi16(b, 4), bytes128(3))),
                                           bytes128(0x40));
    const __m128i high_third =
        _mm_add_epi8(_mm_add_epi8(_mm_and_si128(q2, bytes128(7)), bytes128(0xD8)), _mm_cmpgt_epi8(bytes128(-112), q1));
    const __m128i not_third = _mm_cmpeq_epi8(_mm_subs_epu8(q2, bytes128(0xEF)), zero);
    write_high_surrogate_before(p, out);
    // A third byte at the last place is the next block's: its character ends there.
    store_kept_units(_mm_or_si128(_mm_and_si128(not_third, low), _mm_andnot_si128(not_third, low_third)),
                     _mm_or_si128(_mm_and_si128(not_third, high_last), _mm_andnot_si128(not_third, high_third)),
                     p[13] >= 0xF0 ? keep & 0x7FFF : keep, out);
    return true;
}

// The same with AVX2, 32 bytes at a time.

template <class CharOut>
__attribute__((target("avx2"), always_inline)) inline void store_kept_units(__m256i low, __m256i high, unsigned keep,
                                                                            CharOut*& out)
{
    // In-lane unpacks: the first register holds positions 0..7 and 16..23, the second 8..15 and 24..31.
    const unsigned k0 = keep & 0xFF, k1 = keep >> 8 & 0xFF, k2 = keep >> 16 & 0xFF, k3 = keep >> 24;
    const __m256i first = _mm256_shuffle_epi8(_mm256_unpacklo_epi8(low, high), control256(kept_units, k0, k2));
    const __m256i second = _mm256_shuffle_epi8(_mm256_unpackhi_epi8(low, high), control256(kept_units, k1, k3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(first));
    out += kept_units.count[k0];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(second));
    out += kept_units.count[k1];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(first, 1));
    out += kept_units.count[k2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(second, 1));
    out += kept_units.count[k3];
}

__attribute__((target("avx2"), always_inline)) inline __m256i nibble_table(const unsigned char* t)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

template <class CharOut>
__attribute__((target("avx2"), always_inline)) inline bool utf8_valid_block_avx2(const unsigned char* p, CharOut*& out)
{
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i q1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
    const __m256i q2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 2));
    const __m256i q3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 3));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i cont = _mm256_cmpgt_epi8(bytes256(-64), b);
    const __m256i lead1 = _mm256_subs_epu8(q1, bytes256(0xBF));
    const __m256i lead2 = _mm256_subs_epu8(q2, bytes256(0xDF));
    const unsigned keep = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
        _mm256_or_si256(_mm256_subs_epu8(b, bytes256(0xBF)), _mm256_subs_epu8(q1, bytes256(0xDF))), zero)));
    const __m256i low =
        _mm256_or_si256(_mm256_and_si256(b, bytes256(0x7F)),
                        _mm256_and_si256(cont, _mm256_and_si256(_mm256_slli_epi16(q1, 6), bytes256(0xC0))));
    const __m256i mid = _mm256_and_si256(_mm256_srli_epi16(q1, 2), bytes256(0x0F));
    const __m256i upper = _mm256_max_epu8(b, q3);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_subs_epu8(upper, bytes256(0xEF)), zero)) == -1) {
        const __m256i shape = _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_or_si256(lead1, lead2), zero), cont);
        const __m256i bad = _mm256_or_si256(
            _mm256_cmpeq_epi8(_mm256_and_si256(q1, bytes256(0xFE)), bytes256(0xC0)),
            _mm256_or_si256(
                _mm256_and_si256(_mm256_cmpeq_epi8(q1, bytes256(0xE0)), _mm256_cmpgt_epi8(bytes256(-96), b)),
                _mm256_and_si256(_mm256_cmpeq_epi8(q1, bytes256(0xED)), _mm256_cmpgt_epi8(b, bytes256(-97)))));
        if (_mm256_movemask_epi8(_mm256_andnot_si256(bad, shape)) != -1)
            return false;
        const __m256i high =
            _mm256_and_si256(cont, _mm256_or_si256(mid, _mm256_slli_epi16(_mm256_subs_epu8(q2, bytes256(0xE0)), 4)));
        store_kept_units(low, high, keep, out);
        return true;
    }
    const __m256i lead3 = _mm256_subs_epu8(q3, bytes256(0xEF));
    const __m256i shape =
        _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_or_si256(_mm256_or_si256(lead1, lead2), lead3), zero), cont);
    const __m256i nibble = bytes256(0x0F);
    const __m256i bad = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(nibble_table(utf8_bad_pairs.lead_high),
                                             _mm256_and_si256(_mm256_srli_epi16(q1, 4), nibble)),
                         _mm256_shuffle_epi8(nibble_table(utf8_bad_pairs.lead_low), _mm256_and_si256(q1, nibble))),
        _mm256_shuffle_epi8(nibble_table(utf8_bad_pairs.second_high),
                            _mm256_and_si256(_mm256_srli_epi16(b, 4), nibble)));
    if (_mm256_movemask_epi8(_mm256_and_si256(shape, _mm256_cmpeq_epi8(bad, zero))) != -1)
        return false;
    const __m256i high_last = _mm256_and_si256(
        cont, _mm256_or_si256(
                  _mm256_or_si256(mid, _mm256_and_si256(_mm256_slli_epi16(_mm256_subs_epu8(q2, bytes256(0xE0)), 4),
                                                        bytes256(0xF0))),
                  _mm256_andnot_si256(_mm256_cmpeq_epi8(lead3, zero), bytes256(0xDC))));
    const __m256i low_third =
        _mm256_sub_epi8(_mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(q1, 2), bytes256(0xFC)),
                                        _mm256_and_si256(_mm256_srli_epi16(b, 4), bytes256(3))),
                        bytes256(0x40));
    const __m256i high_third = _mm256_add_epi8(_mm256_add_epi8(_mm256_and_si256(q2, bytes256(7)), bytes256(0xD8)),
                                               _mm256_cmpgt_epi8(bytes256(-112), q1));
    const __m256i not_third = _mm256_cmpeq_epi8(_mm256_subs_epu8(q2, bytes256(0xEF)), zero);
    write_high_surrogate_before(p, out);
    store_kept_units(_mm256_blendv_epi8(low_third, low, not_third),
                     _mm256_blendv_epi8(high_third, high_last, not_third), p[29] >= 0xF0 ? keep & 0x7FFFFFFF : keep,
                     out);
    return true;
}

} // namespace velto::winutf::detail

#endif // VELTO_WINUTF_DETAIL_UTF8_VALID_BLOCKS_HPP
