// UTF-8 and UTF-16 code units, one code point at a time, and whole-range conversion into a fixed
// buffer.
//
// Conversion never fails because of bad input: every malformed or truncated sequence becomes one
// replacement_char and decoding goes on with the next unit. How much a malformed sequence consumes is
// part of the contract (the console buffers keep state across calls on it): the byte that breaks a
// sequence is consumed with it, so C3 41 gives one U+FFFD and no 'A'; an overlong form or an encoded
// surrogate consumes only its lead byte, so E0 80 80 gives three.
//
// Header-only and free of platform headers, so it also builds natively (fuzzing).
#ifndef VELTO_WINUTF_UTF_HPP
#define VELTO_WINUTF_UTF_HPP

#include <velto/winutf/detail/simd_level.hpp>
#include <velto/winutf/detail/utf16_to_utf8_blocks.hpp>
#include <velto/winutf/detail/utf8_to_utf16_blocks.hpp>
#include <velto/winutf/detail/utf8_valid_blocks.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <immintrin.h>

namespace velto::winutf::detail {

using code_point = std::uint32_t;

// Decoder results outside Unicode.
constexpr code_point invalid_sequence = 0xFFFFFFFFu;
constexpr code_point truncated_sequence = 0xFFFFFFFEu;

constexpr code_point replacement_char = 0xFFFDu;

constexpr bool is_valid_codepoint(code_point v)
{
    return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF);
}

template <class CharT>
struct utf8_codec {
    static_assert(sizeof(CharT) == 1, "UTF-8 code units are bytes");
    using char_type = CharT;
    static constexpr int max_width = 4;

    // Trail bytes announced by a lead byte; -1 for a continuation byte, for C0/C1 (which can only
    // start an overlong form) and for F5..FF (beyond U+10FFFF).
    static constexpr int trail_length(char_type lead)
    {
        const unsigned char c = static_cast<unsigned char>(lead);
        if (c < 0x80)
            return 0;
        if (c < 0xC2)
            return -1;
        if (c < 0xE0)
            return 1;
        if (c < 0xF0)
            return 2;
        if (c < 0xF5)
            return 3;
        return -1;
    }

    static constexpr bool is_trail(char_type b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

    static constexpr int width(code_point cp)
    {
        if (cp < 0x80)
            return 1;
        if (cp < 0x800)
            return 2;
        if (cp < 0x10000)
            return 3;
        return 4;
    }

    template <class It>
    static code_point decode(It& first, It last)
    {
        if (first == last)
            return truncated_sequence;
        const unsigned char lead = static_cast<unsigned char>(*first++);
        const int trail = trail_length(static_cast<char_type>(lead));
        if (trail < 0)
            return invalid_sequence;
        if (trail == 0)
            return lead;
        const It after_lead = first;
        code_point c = lead & ((1u << (6 - trail)) - 1);
        for (int i = 0; i < trail; ++i) {
            if (first == last)
                return truncated_sequence;
            const char_type b = *first++;
            // The byte that breaks the sequence stays consumed with it.
            if (!is_trail(b))
                return invalid_sequence;
            c = (c << 6) | (static_cast<unsigned char>(b) & 0x3F);
        }
        // Overlong forms and encoded surrogates consume only their lead byte: each trail byte then
        // comes out as a replacement of its own.
        if (!is_valid_codepoint(c) || width(c) != trail + 1) {
            first = after_lead;
            return invalid_sequence;
        }
        return c;
    }

    // cp must be a valid code point (or replacement_char); nothing is checked.
    template <class It>
    static It encode(code_point cp, It out)
    {
        if (cp < 0x80) {
            *out++ = static_cast<char_type>(cp);
        } else if (cp < 0x800) {
            *out++ = static_cast<char_type>(0xC0 | (cp >> 6));
            *out++ = static_cast<char_type>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *out++ = static_cast<char_type>(0xE0 | (cp >> 12));
            *out++ = static_cast<char_type>(0x80 | ((cp >> 6) & 0x3F));
            *out++ = static_cast<char_type>(0x80 | (cp & 0x3F));
        } else {
            *out++ = static_cast<char_type>(0xF0 | (cp >> 18));
            *out++ = static_cast<char_type>(0x80 | ((cp >> 12) & 0x3F));
            *out++ = static_cast<char_type>(0x80 | ((cp >> 6) & 0x3F));
            *out++ = static_cast<char_type>(0x80 | (cp & 0x3F));
        }
        return out;
    }
};

template <class CharT>
struct utf16_codec {
    static_assert(sizeof(CharT) == 2, "UTF-16 code units are 16 bits");
    using char_type = CharT;
    static constexpr int max_width = 2;

    static constexpr code_point combine_surrogates(code_point high, code_point low)
    {
        return (((high << 10) & 0xFFFFF) | (low & 0x3FF)) + 0x10000;
    }

    static constexpr int width(code_point cp) { return cp < 0x10000 ? 1 : 2; }

    template <class It>
    static code_point decode(It& first, It last)
    {
        if (first == last)
            return truncated_sequence;
        const code_point w1 = static_cast<std::uint16_t>(*first++);
        if (w1 < 0xD800 || w1 > 0xDFFF)
            return w1;
        if (w1 >= 0xDC00)
            return invalid_sequence;
        if (first == last)
            return truncated_sequence;
        // Whatever follows a high surrogate is consumed with it, even when it is no low surrogate.
        const code_point w2 = static_cast<std::uint16_t>(*first++);
        if (w2 < 0xDC00 || w2 > 0xDFFF)
            return invalid_sequence;
        return combine_surrogates(w1, w2);
    }

    template <class It>
    static It encode(code_point cp, It out)
    {
        if (cp > 0xFFFF) {
            *out++ = static_cast<char_type>(0xD800 | ((cp - 0x10000) >> 10));
            *out++ = static_cast<char_type>(0xDC00 | (cp & 0x3FF));
        } else {
            *out++ = static_cast<char_type>(cp);
        }
        return out;
    }
};

// The codec of a character type, by its size: bytes are UTF-8, 16-bit units UTF-16.
template <class CharT, std::size_t Size = sizeof(CharT)>
struct utf_codec_for;
template <class CharT>
struct utf_codec_for<CharT, 1> {
    using type = utf8_codec<CharT>;
};
template <class CharT>
struct utf_codec_for<CharT, 2> {
    using type = utf16_codec<CharT>;
};
template <class CharT>
using utf_codec = typename utf_codec_for<CharT>::type;

// One decoding step; a malformed or truncated sequence gives replacement_char.
template <class Decoder, class It>
code_point decode_or_replace(It& first, It last)
{
    const code_point c = Decoder::decode(first, last);
    return c == invalid_sequence || c == truncated_sequence ? replacement_char : c;
}

// The start of the first malformed or truncated sequence in [first, last), or last when there is
// none: what a conversion that refuses bad input checks before it converts. "Malformed" is exactly
// what the decoder would replace, so checked text converts without a single replacement_char.
template <class CharIn>
const CharIn* find_malformed(const CharIn* first, const CharIn* last)
{
    using decoder = utf_codec<CharIn>;
    while (first != last) {
        // ASCII needs no decoding step; names and most text are mostly ASCII.
        if (static_cast<std::make_unsigned_t<CharIn>>(*first) < 0x80) {
            ++first;
            continue;
        }
        const CharIn* const start = first;
        const code_point c = decoder::decode(first, last);
        if (c == invalid_sequence || c == truncated_sequence)
            return start;
    }
    return last;
}

// Converts [first, last) one code point at a time, checking the room before each: the behaviour
// convert_to_buffer must match unit for unit while it goes without checks as far as the output surely
// fits.
template <class CharOut, class CharIn>
CharOut* convert_code_points(CharOut* out, std::size_t out_size, const CharIn* first, const CharIn* last)
{
    using decoder = utf_codec<CharIn>;
    using encoder = utf_codec<CharOut>;
    if (out_size == 0)
        return nullptr;
    CharOut* const begin = out;
    std::size_t room = out_size - 1;
    bool fits = true;
    while (first != last) {
        const code_point c = decode_or_replace<decoder>(first, last);
        const std::size_t w = static_cast<std::size_t>(encoder::width(c));
        if (w > room) {
            fits = false;
            break;
        }
        out = encoder::encode(c, out);
        room -= w;
    }
    *out = CharOut();
    return fits ? begin : nullptr;
}

// The conversions below take every decoding step that starts before stop (the last may read on up
// to last) and write without room checks, so the caller guarantees room for the most the input they
// consume can give: one UTF-16 unit per UTF-8 byte (a four-byte character gives two units, every
// malformed sequence consumes at least one byte for its one U+FFFD), three UTF-8 bytes per UTF-16
// unit (a surrogate pair gives four). They return the end of the output and leave position after the
// last step.
//
// The SSE2 road is the floor, which both target architectures have (the attribute lets a 32-bit
// caller built without -msse2 use it too): runs of ASCII go 16 units at a time, well-formed sequences
// are decoded inline and everything else goes through the codec, so malformed input gives exactly
// what convert_code_points gives. It also takes the ends of the input and the blocks the vector
// roads leave to it.

template <class CharOut, class CharIn>
__attribute__((target("sse2"))) CharOut* utf8_to_utf16_sse2(CharOut* out, const CharIn*& position, const CharIn* stop,
                                                             const CharIn* last)
{
    // A local copy: stores through a char pointer could otherwise alias the caller's pointer.
    const CharIn* first = position;
    using decoder = utf8_codec<CharIn>;
    using encoder = utf16_codec<CharOut>;
    const __m128i zero = _mm_setzero_si128();
    while (first < stop) {
        const unsigned b0 = static_cast<unsigned char>(*first);
        const std::ptrdiff_t left = last - first;
        if (b0 < 0x80) {
            // Whole blocks of 16 ASCII bytes, widened. Where the next position would depend on the
            // data (the length of a short run) the loop goes on one byte at a time instead: a chain
            // of data-dependent addresses costs more than the branches it saves.
            while (stop - first >= 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
                if (_mm_movemask_epi8(bytes) != 0)
                    break;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + 1, _mm_unpackhi_epi8(bytes, zero));
                first += 16;
                out += 16;
            }
            while (first < stop && static_cast<unsigned char>(*first) < 0x80)
                *out++ = static_cast<CharOut>(static_cast<unsigned char>(*first++));
            continue;
        }
        // Well-formed sequences inline, by their lead byte; anything else goes to the codec, which
        // decides how much a malformed sequence consumes.
        const auto trail = [first](int i) {
            return static_cast<unsigned>(static_cast<unsigned char>(first[i]) & 0x3F);
        };
        if (b0 < 0xE0) {
            if (b0 >= 0xC2 && left >= 2 && decoder::is_trail(first[1])) {
                *out++ = static_cast<CharOut>(((b0 & 0x1F) << 6) | trail(1));
                first += 2;
                continue;
            }
        } else if (b0 < 0xF0) {
            if (left >= 3 && decoder::is_trail(first[1]) && decoder::is_trail(first[2])) {
                const code_point c = ((b0 & 0x0F) << 12) | (trail(1) << 6) | trail(2);
                if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
                    *out++ = static_cast<CharOut>(c);
                    first += 3;
                    continue;
                }
            }
        } else if (b0 < 0xF5 && left >= 4 && decoder::is_trail(first[1]) && decoder::is_trail(first[2])
                   && decoder::is_trail(first[3])) {
            // F5 to FF are no leads: masked to three bits they could pass for one.
            const code_point c = ((b0 & 0x07) << 18) | (trail(1) << 12) | (trail(2) << 6) | trail(3);
            if (c >= 0x10000 && c <= 0x10FFFF) {
                out = encoder::encode(c, out);
                first += 4;
                continue;
            }
        }
        out = encoder::encode(decode_or_replace<decoder>(first, last), out);
    }
    position = first;
    return out;
}

template <class CharOut, class CharIn>
__attribute__((target("sse2"))) CharOut* utf16_to_utf8_sse2(CharOut* out, const CharIn*& position, const CharIn* stop,
                                                             const CharIn* last)
{
    // A local copy: stores through a char pointer could otherwise alias the caller's pointer.
    const CharIn* first = position;
    using decoder = utf16_codec<CharIn>;
    using encoder = utf8_codec<CharOut>;
    const __m128i zero = _mm_setzero_si128();
    const __m128i above_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
    while (first < stop) {
        const code_point w = static_cast<std::uint16_t>(*first);
        if (w < 0x80) {
            // As above: whole blocks of 16 ASCII units, narrowed, then one unit at a time. ASCII is
            // "no bit above the low seven"; packus alone would let units from 0x8000 (negative as
            // signed) pass as 0.
            while (stop - first >= 16) {
                const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
                const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first) + 1);
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(lo, hi), above_ascii), zero))
                    != 0xFFFF)
                    break;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lo, hi));
                first += 16;
                out += 16;
            }
            while (first < stop && static_cast<std::uint16_t>(*first) < 0x80)
                *out++ = static_cast<CharOut>(*first++);
            continue;
        }
        // Two- and three-byte forms stored with one 16- or 32-bit store, bytes in little-endian
        // order. The 32-bit store's fourth byte lies past this unit's three but inside the buffer
        // (on the terminator's place at worst); what comes next overwrites it.
        if (w < 0x800) {
            const std::uint16_t bytes = static_cast<std::uint16_t>((0xC0 | (w >> 6)) | (0x80 | (w & 0x3F)) << 8);
            std::memcpy(out, &bytes, 2);
            out += 2;
            ++first;
            continue;
        }
        if (w < 0xD800 || w > 0xDFFF) {
            const std::uint32_t bytes =
                (0xE0 | (w >> 12)) | (0x80 | ((w >> 6) & 0x3F)) << 8 | (0x80 | (w & 0x3F)) << 16;
            std::memcpy(out, &bytes, 4);
            out += 3;
            ++first;
            continue;
        }
        if (w < 0xDC00 && last - first >= 2 && (static_cast<std::uint16_t>(first[1]) & 0xFC00) == 0xDC00) {
            out = encoder::encode(decoder::combine_surrogates(w, static_cast<std::uint16_t>(first[1])), out);
            first += 2;
            continue;
        }
        out = encoder::encode(decode_or_replace<decoder>(first, last), out);
    }
    position = first;
    return out;
}

// The vector roads: whole blocks at a fixed stride while the block, what it reads around it and the
// room its stores need lie before stop and last; the SSE2 road for what they leave to it and for the
// rest. Each leaves the upper halves of the ymm registers clear, so that SSE code after it runs at
// full speed.

// UTF-8: blocks of well-formed text while they come (utf8_valid_blocks.hpp); from the first block
// that is not, the careful blocks (utf8_to_utf16_blocks.hpp), until one meets no malformed sequence.
// The SSE2 road takes the first bytes (the well-formed blocks look three bytes back), the steps until
// no byte before announces one after, the blocks the careful ones leave to it and the rest.
template <class CharOut, class CharIn>
__attribute__((target("ssse3"))) CharOut* utf8_to_utf16_ssse3(CharOut* out, const CharIn*& position, const CharIn* stop,
                                                              const CharIn* last)
{
    using bytes = const unsigned char*;
    // Where the next step starts: everything before it is written.
    const CharIn* at = position;
    out = utf8_to_utf16_sse2(out, at, position + std::min<std::ptrdiff_t>(3, stop - position), last);
    for (;;) {
        while (at < stop && utf8_reach_back(reinterpret_cast<bytes>(at)) != 0)
            out = utf8_to_utf16_sse2(out, at, at + 1, last);
        // Each well-formed block needs 20 bytes of room before stop and reads to its end.
        std::ptrdiff_t left = std::min(stop - at - 20, last - at - 16);
        if (left < 0)
            break;
        bytes block = reinterpret_cast<bytes>(at);
        for (;;) {
            widen_ascii_run(block, out, left);
            if (left < 0 || !utf8_valid_block_ssse3(block, out))
                break;
            block += 16;
            left -= 16;
        }
        at = reinterpret_cast<const CharIn*>(block - utf8_reach_back(block));
        if (left < 0)
            break;
        // A careful block needs 20 bytes of room and reads 19.
        unsigned carry = 0;
        bool clean = false;
        const CharIn* careful = at;
        left = std::min(stop - careful - 20, last - careful - 19);
        for (; left >= 0 && !clean; careful += 16, left -= 16) {
            if (!utf8_block_ssse3(reinterpret_cast<bytes>(careful), out, carry, clean)) {
                const CharIn* from = careful + carry;
                out = utf8_to_utf16_sse2(out, from, careful + 16, last);
                carry = static_cast<unsigned>(from - (careful + 16));
            }
        }
        at = careful + carry;
        if (!clean)
            break;
    }
    out = utf8_to_utf16_sse2(out, at, stop, last);
    position = at;
    return out;
}

template <class CharOut, class CharIn>
__attribute__((target("avx2"))) CharOut* utf8_to_utf16_avx2(CharOut* out, const CharIn*& position, const CharIn* stop,
                                                            const CharIn* last)
{
    using bytes = const unsigned char*;
    const CharIn* at = position;
    out = utf8_to_utf16_sse2(out, at, position + std::min<std::ptrdiff_t>(3, stop - position), last);
    for (;;) {
        while (at < stop && utf8_reach_back(reinterpret_cast<bytes>(at)) != 0)
            out = utf8_to_utf16_sse2(out, at, at + 1, last);
        // Each well-formed block of 32 needs 36 bytes of room before stop and reads to its end.
        std::ptrdiff_t left = std::min(stop - at - 36, last - at - 32);
        if (left < 0)
            break;
        bytes block = reinterpret_cast<bytes>(at);
        for (;;) {
            widen_ascii_run(block, out, left);
            if (left < 0 || !utf8_valid_block_avx2(block, out))
                break;
            block += 32;
            left -= 32;
        }
        at = reinterpret_cast<const CharIn*>(block - utf8_reach_back(block));
        if (left < 0)
            break;
        unsigned carry = 0;
        bool clean = false;
        const CharIn* careful = at;
        // A careful block of 32 needs 36 bytes of room and reads 35.
        left = std::min(stop - careful - 36, last - careful - 35);
        for (; left >= 0 && !clean; careful += 32, left -= 32) {
            if (!utf8_block_avx2(reinterpret_cast<bytes>(careful), out, carry, clean)) {
                _mm256_zeroupper();
                const CharIn* from = careful + carry;
                out = utf8_to_utf16_sse2(out, from, careful + 32, last);
                carry = static_cast<unsigned>(from - (careful + 32));
            }
        }
        at = careful + carry;
        if (!clean)
            break;
    }
    _mm256_zeroupper();
    out = utf8_to_utf16_sse2(out, at, stop, last);
    position = at;
    return out;
}

// Runs of ASCII from block while left >= 0 (taking 16 from it for each block), 16 units at a time, as
// tight as can be. ASCII is "no bit above the low seven": packus alone would let units from 0x8000
// (negative as signed) pass as 0.
template <class CharIn, class CharOut>
__attribute__((target("sse2"), always_inline)) inline void narrow_ascii_run(const CharIn*& block, CharOut*& out,
                                                                          std::ptrdiff_t& left)
{
    const __m128i above_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
    for (; left >= 0; left -= 16) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block) + 1);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(lo, hi), above_ascii), _mm_setzero_si128()))
            != 0xFFFF)
            return;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lo, hi));
        block += 16;
        out += 16;
    }
}

// UTF-16: blocks whose surrogates are paired (utf16_to_utf8_blocks.hpp); a block that is not goes
// through the SSE2 road, which also takes the first unit (the blocks look one unit back), the steps
// until the unit before is no high surrogate (which would have taken the unit after it) and the rest.
// Where blocks stop after one that ended on a high surrogate, the pair's second half comes first.
template <class CharOut, class CharIn>
__attribute__((target("ssse3"))) CharOut* utf16_to_utf8_ssse3(CharOut* out, const CharIn*& position, const CharIn* stop,
                                                              const CharIn* last)
{
    using units = const unsigned short*;
    const CharIn* at = position;
    out = utf16_to_utf8_sse2(out, at, position + std::min<std::ptrdiff_t>(1, stop - position), last);
    for (;;) {
        while (at < stop && (static_cast<std::uint16_t>(at[-1]) & 0xFC00) == 0xD800)
            out = utf16_to_utf8_sse2(out, at, at + 1, last);
        // Room before stop for an ASCII run of 16 units or a block (10, see its header), and one unit
        // to read past either.
        std::ptrdiff_t left = std::min(stop - at - 16, last - at - 17);
        if (left < 0)
            break;
        const CharIn* block = at;
        for (;;) {
            narrow_ascii_run(block, out, left);
            if (left < 0 || !utf16_valid_block_ssse3(reinterpret_cast<units>(block), out))
                break;
            block += 8;
            left -= 8;
        }
        at = block;
        if ((static_cast<std::uint16_t>(at[-1]) & 0xFC00) == 0xD800) {
            finish_pair(reinterpret_cast<units>(at), out);
            ++at;
        }
        if (left < 0)
            break;
        out = utf16_to_utf8_sse2(out, at, block + 8, last);
    }
    out = utf16_to_utf8_sse2(out, at, stop, last);
    position = at;
    return out;
}

template <class CharOut, class CharIn>
__attribute__((target("avx2"))) CharOut* utf16_to_utf8_avx2(CharOut* out, const CharIn*& position, const CharIn* stop,
                                                            const CharIn* last)
{
    using units = const unsigned short*;
    const CharIn* at = position;
    out = utf16_to_utf8_sse2(out, at, position + std::min<std::ptrdiff_t>(1, stop - position), last);
    for (;;) {
        while (at < stop && (static_cast<std::uint16_t>(at[-1]) & 0xFC00) == 0xD800)
            out = utf16_to_utf8_sse2(out, at, at + 1, last);
        // Room before stop for a block of 16 (18 units, see its header) or an ASCII run of 16, and one
        // unit to read past either.
        std::ptrdiff_t left = std::min(stop - at - 18, last - at - 17);
        if (left < 0)
            break;
        const CharIn* block = at;
        for (;;) {
            narrow_ascii_run(block, out, left);
            if (left < 0 || !utf16_valid_block_avx2(reinterpret_cast<units>(block), out))
                break;
            block += 16;
            left -= 16;
        }
        at = block;
        if ((static_cast<std::uint16_t>(at[-1]) & 0xFC00) == 0xD800) {
            finish_pair(reinterpret_cast<units>(at), out);
            ++at;
        }
        if (left < 0)
            break;
        _mm256_zeroupper();
        out = utf16_to_utf8_sse2(out, at, block + 16, last);
    }
    _mm256_zeroupper();
    out = utf16_to_utf8_sse2(out, at, stop, last);
    position = at;
    return out;
}

// The widest road the processor has (or the limit set for tests allows).
template <class CharOut, class CharIn>
CharOut* utf8_to_utf16_unchecked(CharOut* out, const CharIn*& position, const CharIn* stop, const CharIn* last)
{
    switch (current_simd_level()) {
    case simd_level::avx2:
        return utf8_to_utf16_avx2(out, position, stop, last);
    case simd_level::ssse3:
        return utf8_to_utf16_ssse3(out, position, stop, last);
    case simd_level::sse2:
        break;
    }
    return utf8_to_utf16_sse2(out, position, stop, last);
}

template <class CharOut, class CharIn>
CharOut* utf16_to_utf8_unchecked(CharOut* out, const CharIn*& position, const CharIn* stop, const CharIn* last)
{
    switch (current_simd_level()) {
    case simd_level::avx2:
        return utf16_to_utf8_avx2(out, position, stop, last);
    case simd_level::ssse3:
        return utf16_to_utf8_ssse3(out, position, stop, last);
    case simd_level::sse2:
        break;
    }
    return utf16_to_utf8_sse2(out, position, stop, last);
}

// Converts [first, last) into out, which holds out_size units including the terminator. Returns out,
// or null when the result does not fit; out then holds a terminated prefix (unless out_size is 0, in
// which case nothing is written). Gives exactly what convert_code_points gives.
template <class CharOut, class CharIn>
CharOut* convert_to_buffer(CharOut* out, std::size_t out_size, const CharIn* first, const CharIn* last)
{
    if constexpr (sizeof(CharOut) == sizeof(CharIn)) {
        // Cleaning up text in its own encoding has no unchecked road.
        return convert_code_points(out, out_size, first, last);
    } else {
        // Most output units one input unit can give, and how far past its start a step may read.
        constexpr std::size_t most = sizeof(CharIn) == 1 ? 1 : 3;
        constexpr std::size_t overreach = utf_codec<CharIn>::max_width - 1;
        if (out_size == 0)
            return nullptr;
        const auto unchecked = [&](CharOut* to, const CharIn* stop) {
            if constexpr (sizeof(CharIn) == 1)
                return utf8_to_utf16_unchecked(to, first, stop, last);
            else
                return utf16_to_utf8_unchecked(to, first, stop, last);
        };
        // As far as the output surely fits without checks, again and again with the room left (text
        // narrower than the most keeps leaving room), then one code point at a time for the rest.
        CharOut* end = out;
        for (;;) {
            const std::size_t room = out_size - static_cast<std::size_t>(end - out);
            // Input units whose output surely fits.
            const std::size_t surely = (room - 1) / most;
            if (static_cast<std::size_t>(last - first) <= surely) {
                *unchecked(end, last) = CharOut();
                return out;
            }
            if (surely <= overreach)
                return convert_code_points(end, room, first, last) != nullptr ? out : nullptr;
            end = unchecked(end, first + (surely - overreach));
        }
    }
}

} // namespace velto::winutf::detail

#endif // VELTO_WINUTF_UTF_HPP
