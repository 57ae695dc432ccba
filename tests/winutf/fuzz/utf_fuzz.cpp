// libFuzzer target for the UTF-8 and UTF-16 decoders, convert_to_buffer and stackstring, built
// natively (char16_t stands in for Windows' 16-bit wchar_t) with address and undefined-behaviour
// sanitizers.
//
// Each decode step is compared with a reference decoder written from the rules directly; every
// conversion goes into a buffer of exactly the size offered, so a write past it is caught; its
// result must be the reference text, or its longest whole-character prefix terminated when the room
// runs out; valid input must round-trip. convert_to_buffer's whole-input road (taken when the room
// holds the worst case) must give what the one-at-a-time conversion gives, unit for unit. Every
// conversion is checked on each vector road the processor has (SSE2, SSSE3, AVX2).
//
// Input: byte 0 picks the direction (bit 0: UTF-16 input) and bytes 1-2 the output room; the rest is
// the text (UTF-16 as little-endian pairs).
#include <velto/winutf/stackstring.hpp>
#include <velto/winutf/utf.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace velto::winutf;
using namespace velto::winutf::detail;
using u8 = utf8_codec<char>;
using u16 = utf16_codec<char16_t>;

#define FUZZ_CHECK(cond)                                                                                 \
    do {                                                                                                 \
        if (!(cond)) {                                                                                   \
            std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #cond);                      \
            std::abort();                                                                                \
        }                                                                                                \
    } while (0)

struct step {
    code_point result;   // a code point, invalid_sequence or truncated_sequence
    std::size_t next;    // where the position is left
};

// The UTF-8 rules, by index: a lead byte C2..F4 announces 1..3 trail bytes 80..BF; a non-trail byte
// ends the sequence and is consumed with it; the end of the input truncates it; an overlong value,
// a surrogate or a value above U+10FFFF consumes only the lead byte.
step reference_utf8(const char* text, std::size_t n, std::size_t i)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    if (i == n)
        return {truncated_sequence, i};
    const unsigned b = s[i];
    if (b < 0x80)
        return {b, i + 1};
    if (b < 0xC2 || b > 0xF4)
        return {invalid_sequence, i + 1};
    const int trail = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    std::uint32_t v = b & (0x3Fu >> trail);
    std::size_t j = i + 1;
    for (int k = 0; k < trail; ++k, ++j) {
        if (j == n)
            return {truncated_sequence, j};
        if ((s[j] & 0xC0) != 0x80)
            return {invalid_sequence, j + 1};
        v = (v << 6) | (s[j] & 0x3F);
    }
    static const std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (v < smallest[trail] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return {invalid_sequence, i + 1};
    return {v, j};
}

step reference_utf16(const char16_t* s, std::size_t n, std::size_t i)
{
    if (i == n)
        return {truncated_sequence, i};
    const std::uint32_t w1 = s[i];
    if (w1 < 0xD800 || w1 > 0xDFFF)
        return {w1, i + 1};
    if (w1 >= 0xDC00)
        return {invalid_sequence, i + 1};
    if (i + 1 == n)
        return {truncated_sequence, i + 1};
    const std::uint32_t w2 = s[i + 1];
    if (w2 < 0xDC00 || w2 > 0xDFFF)
        return {invalid_sequence, i + 2};
    return {0x10000 + ((w1 - 0xD800) << 10) + (w2 - 0xDC00), i + 2};
}

void append(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void append(std::u16string& out, std::uint32_t cp)
{
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
}

// Walks the input with the codec and the reference side by side; returns the reference's code points
// (malformed sequences as U+FFFD) and whether the input was valid.
template <class Codec, class Unit, class Reference>
std::vector<std::uint32_t> decode_all(const Unit* s, std::size_t n, Reference reference, bool& valid)
{
    std::vector<std::uint32_t> cps;
    valid = true;
    const Unit* p = s;
    for (std::size_t i = 0; i < n;) {
        const step want = reference(s, n, i);
        const code_point got = Codec::decode(p, s + n);
        FUZZ_CHECK(got == want.result);
        FUZZ_CHECK(static_cast<std::size_t>(p - s) == want.next);
        FUZZ_CHECK(want.next > i); // always progress, never past the end
        FUZZ_CHECK(want.next <= n);
        const bool bad = got == invalid_sequence || got == truncated_sequence;
        valid = valid && !bad;
        cps.push_back(bad ? replacement_char : got);
        i = want.next;
    }
    const Unit* end = s + n;
    FUZZ_CHECK(Codec::decode(end, s + n) == truncated_sequence);
    return cps;
}

// Converts into exactly `room` units (a heap block of that size, so that any write beyond it is
// caught) and checks the result against the reference code points.
template <class Out, class In>
void check_convert(const In* in, std::size_t n, const std::vector<std::uint32_t>& cps, std::size_t room)
{
    std::unique_ptr<Out[]> out(new Out[room == 0 ? 1 : room]);
    if (room == 0) {
        out[0] = Out(0x55);
        FUZZ_CHECK(convert_to_buffer(out.get(), 0, in, in + n) == nullptr);
        FUZZ_CHECK(out[0] == Out(0x55)); // nothing written
        return;
    }
    Out* result = convert_to_buffer(out.get(), room, in, in + n);
    std::basic_string<Out> whole, prefix;
    bool fits = true;
    for (std::uint32_t cp : cps) {
        append(whole, cp);
        if (fits && whole.size() <= room - 1)
            prefix = whole;
        else
            fits = false;
    }
    FUZZ_CHECK(result == (fits ? out.get() : nullptr));
    FUZZ_CHECK(std::memcmp(out.get(), prefix.data(), prefix.size() * sizeof(Out)) == 0);
    FUZZ_CHECK(out[prefix.size()] == Out(0)); // terminated, also after a failure
}

// Room for exactly the worst case of this input length, the least that takes convert_to_buffer's
// whole-input road: its block stores must stay inside, and its units match convert_code_points'.
template <class Out, class In>
void check_whole_input_road(const In* in, std::size_t n, const std::vector<std::uint32_t>& cps)
{
    std::basic_string<Out> whole;
    for (std::uint32_t cp : cps)
        append(whole, cp);
    const std::size_t room = (sizeof(In) == 1 ? 1 : 3) * n + 1;
    std::unique_ptr<Out[]> fast(new Out[room]);
    std::unique_ptr<Out[]> slow(new Out[room]);
    FUZZ_CHECK(convert_to_buffer(fast.get(), room, in, in + n) == fast.get());
    FUZZ_CHECK(convert_code_points(slow.get(), room, in, in + n) == slow.get());
    // Past the terminator the fast road may leave block-store leftovers: only the text counts.
    FUZZ_CHECK(std::memcmp(fast.get(), slow.get(), (whole.size() + 1) * sizeof(Out)) == 0);
    FUZZ_CHECK(std::memcmp(fast.get(), whole.data(), whole.size() * sizeof(Out)) == 0);
}

// The stack string converts the same text whether it stays in the object or goes to the heap.
template <class Out, class In>
void check_stackstring(const In* in, std::size_t n, const std::vector<std::uint32_t>& cps)
{
    std::basic_string<Out> whole;
    for (std::uint32_t cp : cps)
        append(whole, cp);
    stackstring<Out, In, 16> s;
    const Out* p = s.convert(in, in + n);
    FUZZ_CHECK(p != nullptr && p == s.get());
    FUZZ_CHECK(std::memcmp(p, whole.data(), whole.size() * sizeof(Out)) == 0);
    FUZZ_CHECK(p[whole.size()] == Out(0));
}

// All checks of one text, on the road the conversions are limited to.
void check_text(bool utf16_input, std::size_t room, const std::uint8_t* data, std::size_t size)
{
    if (!utf16_input) {
        // An exact copy, so that reading past the input is caught too.
        std::unique_ptr<char[]> in(new char[size == 0 ? 1 : size]);
        std::memcpy(in.get(), data, size);
        bool valid = false;
        const auto cps = decode_all<u8>(in.get(), size, reference_utf8, valid);

        check_convert<char16_t>(in.get(), size, cps, room);
        check_convert<char16_t>(in.get(), size, cps, 2 * size + 1);
        check_whole_input_road<char16_t>(in.get(), size, cps);
        check_stackstring<char16_t>(in.get(), size, cps);
        if (valid) {
            std::u16string wide;
            for (std::uint32_t cp : cps)
                append(wide, cp);
            std::unique_ptr<char[]> back(new char[4 * wide.size() + 1]);
            FUZZ_CHECK(convert_to_buffer(back.get(), 4 * wide.size() + 1, wide.data(),
                                         wide.data() + wide.size()) != nullptr);
            FUZZ_CHECK(std::memcmp(back.get(), in.get(), size) == 0 && back[size] == 0);
        }
    } else {
        const std::size_t n = size / 2;
        std::unique_ptr<char16_t[]> in(new char16_t[n == 0 ? 1 : n]);
        for (std::size_t k = 0; k < n; ++k)
            in[k] = static_cast<char16_t>(data[2 * k] | (data[2 * k + 1] << 8));
        bool valid = false;
        const auto cps = decode_all<u16>(in.get(), n, reference_utf16, valid);
        check_convert<char>(in.get(), n, cps, room);
        check_convert<char>(in.get(), n, cps, 4 * n + 1);
        check_whole_input_road<char>(in.get(), n, cps);
        check_stackstring<char>(in.get(), n, cps);
        if (valid) {
            std::string narrow;
            for (std::uint32_t cp : cps)
                append(narrow, cp);
            std::unique_ptr<char16_t[]> back(new char16_t[2 * narrow.size() + 1]);
            FUZZ_CHECK(convert_to_buffer(back.get(), 2 * narrow.size() + 1, narrow.data(),
                                         narrow.data() + narrow.size()) != nullptr);
            FUZZ_CHECK(std::memcmp(back.get(), in.get(), n * sizeof(char16_t)) == 0 && back[n] == 0);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const bool utf16_input = (data[0] & 1) != 0;
    const std::size_t room = data[1] | (std::size_t(data[2] & 0x0F) << 8);
    data += 3;
    size -= 3;

    for (simd_level level : {simd_level::sse2, simd_level::ssse3, simd_level::avx2}) {
        if (level > available_simd_level())
            break;
        limit_simd_level(level);
        check_text(utf16_input, room, data, size);
    }
    return 0;
}
