// The UTF-8 and UTF-16 codecs, convert_to_buffer and stackstring (header-only code).
#include <velto/winutf/stackstring.hpp>
#include <velto/winutf/utf.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace velto::winutf;
using namespace velto::winutf::detail;
using u8 = utf8_codec<char>;
using u16 = utf16_codec<wchar_t>;

std::wstring to_wide(const std::string& s)
{
    std::vector<wchar_t> out(2 * s.size() + 1);
    EXPECT_NE(convert_to_buffer(out.data(), out.size(), s.data(), s.data() + s.size()), nullptr);
    return std::wstring(out.data());
}

std::string to_narrow(const std::wstring& s)
{
    std::vector<char> out(4 * s.size() + 1);
    EXPECT_NE(convert_to_buffer(out.data(), out.size(), s.data(), s.data() + s.size()), nullptr);
    return std::string(out.data());
}

std::string hex(const std::string& s)
{
    std::string r;
    for (unsigned char c : s) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", c);
        r += b;
    }
    return r;
}

std::string hex(const std::wstring& s)
{
    std::string r;
    for (wchar_t c : s) {
        char b[6];
        std::snprintf(b, sizeof b, "%04X ", static_cast<unsigned>(c));
        r += b;
    }
    return r;
}

template <class T>
bool inside(const void* p, const T& object)
{
    auto* b = reinterpret_cast<const char*>(&object);
    auto* c = static_cast<const char*>(p);
    return c >= b && c < b + sizeof object;
}

const wchar_t R = 0xFFFD;

// The conversions' roads this processor has, narrowest first: each conversion test runs on each, so
// that a machine with AVX2 checks the SSE2 and SSSE3 roads too.
std::vector<simd_level> roads()
{
    std::vector<simd_level> r;
    for (simd_level l : {simd_level::sse2, simd_level::ssse3, simd_level::avx2})
        if (l <= available_simd_level())
            r.push_back(l);
    return r;
}

// Limits the conversions to one road for a scope.
class road {
public:
    explicit road(simd_level level) { limit_simd_level(level); }
    road(const road&) = delete;
    road& operator=(const road&) = delete;
    ~road() { limit_simd_level(simd_level::avx2); }
};

const char* name(simd_level level)
{
    return level == simd_level::sse2 ? "SSE2" : level == simd_level::ssse3 ? "SSSE3" : "AVX2";
}

TEST(SimdLevel, TheLimitChoosesTheRoad)
{
    EXPECT_GE(available_simd_level(), simd_level::sse2);
    EXPECT_EQ(current_simd_level(), available_simd_level());
    {
        road sse2(simd_level::sse2);
        EXPECT_EQ(current_simd_level(), simd_level::sse2);
    }
    EXPECT_EQ(current_simd_level(), available_simd_level());
}

TEST(Utf8ToUtf16, TableOfSequences)
{
    struct row {
        std::string in;
        std::wstring out;
    };
    const row rows[] = {
        {"", L""},
        {"abc", L"abc"},
        {"\x7F", L"\x7F"},
        {"\xC2\x80", L"\x80"},
        {"\xC3\xA9", L"\xE9"},
        {"\xDF\xBF", L"\x7FF"},
        {"\xE0\xA0\x80", L"\x800"},
        {"\xE2\x82\xAC", L"\x20AC"},
        {"\xED\x9F\xBF", L"\xD7FF"},
        {"\xEE\x80\x80", L"\xE000"},
        {"\xEF\xBF\xBF", L"\xFFFF"},
        {"\xF0\x90\x80\x80", L"\xD800\xDC00"},
        {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
        {"\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF"},
        // C0 can only start an overlong form; 80 alone is no character.
        {"\xC0\x80", {R, R}},
        {"\xC1\xBF", {R, R}},
        // Overlong and surrogate values consume only their lead byte.
        {"\xE0\x80\x80", {R, R, R}},
        {"\xE0\x9F\xBF", {R, R, R}},
        {"\xF0\x80\x80\x80", {R, R, R, R}},
        {"\xED\xA0\x80", {R, R, R}},
        {"\xED\xBF\xBF", {R, R, R}},
        {"\xF4\x90\x80\x80", {R, R, R, R}},
        // The byte that breaks a sequence is consumed with it.
        {"\xC3\x41", {R}},
        {"\xC3\xC3\xA9", {R, R}},
        {"\xE2\x82\x41z", {R, L'z'}},
        // Truncated at the end of the input.
        {"abc\xE2\x82", {L'a', L'b', L'c', R}},
        {"\xC2", {R}},
        {"\xF0\x9F\x98", {R}},
        {"\x80", {R}},
        {"\xBF\xBF", {R, R}},
        {"\xF5\x80", {R, R}},
        {"\xFF", {R}},
        {"x\xFEy", {L'x', R, L'y'}},
    };
    for (simd_level level : roads()) {
        road limit(level);
        for (const row& r : rows)
            EXPECT_EQ(hex(to_wide(r.in)), hex(r.out)) << name(level) << ", input " << hex(r.in);
    }
}

TEST(Utf16ToUtf8, TableOfSequences)
{
    const std::string r = "\xEF\xBF\xBD";
    struct row {
        std::wstring in;
        std::string out;
    };
    const row rows[] = {
        {L"", ""},
        {L"abc", "abc"},
        {L"\x7F", "\x7F"},
        {L"\x80", "\xC2\x80"},
        {L"\xE9", "\xC3\xA9"},
        {L"\x7FF", "\xDF\xBF"},
        {L"\x800", "\xE0\xA0\x80"},
        {L"\x20AC", "\xE2\x82\xAC"},
        {L"\xFFFF", "\xEF\xBF\xBF"},
        {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {L"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
        // A lone low surrogate.
        {L"\xDC00", r},
        {L"a\xDFFFz", "a" + r + "z"},
        // A high surrogate swallows the unit after it.
        {L"\xD800" L"A", r},
        {L"\xD800\xD800\xDC00", r + r},
        // A high surrogate as the last unit.
        {L"a\xD83D", "a" + r},
    };
    for (simd_level level : roads()) {
        road limit(level);
        for (const row& x : rows)
            EXPECT_EQ(hex(to_narrow(x.in)), hex(x.out)) << name(level) << ", input " << hex(x.in);
    }
}

// The console buffers rely on exactly where decoding leaves the position.
TEST(Utf8Decode, ConsumptionOfEachStep)
{
    struct step {
        code_point result;
        int position;
    };
    struct row {
        std::string in;
        std::vector<step> steps;
    };
    const row rows[] = {
        {"", {{truncated_sequence, 0}}},
        {"\xC3\xA9", {{0xE9, 2}}},
        {"\xC3\x41", {{invalid_sequence, 2}}},
        {"\xE0\x80\x80", {{invalid_sequence, 1}, {invalid_sequence, 2}, {invalid_sequence, 3}}},
        {"\xED\xA0\x80", {{invalid_sequence, 1}}},
        {"\xE2\x82", {{truncated_sequence, 2}}},
        {"\xF0\x9F\x98\x80", {{0x1F600, 4}, {truncated_sequence, 4}}},
        {"\xFF", {{invalid_sequence, 1}}},
    };
    for (const row& r : rows) {
        const char* p = r.in.data();
        for (const step& s : r.steps) {
            EXPECT_EQ(u8::decode(p, r.in.data() + r.in.size()), s.result) << hex(r.in);
            EXPECT_EQ(p - r.in.data(), s.position) << hex(r.in);
        }
    }
}

TEST(Utf16Decode, ConsumptionOfEachStep)
{
    const std::wstring high_last = L"\xD83D";
    const std::wstring high_then_a = L"\xD83D" L"A";
    const wchar_t* p = high_last.data();
    EXPECT_EQ(u16::decode(p, high_last.data() + 1), truncated_sequence);
    EXPECT_EQ(p, high_last.data() + 1);
    p = high_then_a.data();
    EXPECT_EQ(u16::decode(p, high_then_a.data() + 2), invalid_sequence);
    EXPECT_EQ(p, high_then_a.data() + 2);
}

TEST(Utf8Codec, LeadAndTrailBytes)
{
    const std::pair<int, int> leads[] = {{0x00, 0},  {0x7F, 0},  {0x80, -1}, {0xBF, -1}, {0xC0, -1},
                                         {0xC1, -1}, {0xC2, 1},  {0xDF, 1},  {0xE0, 2},  {0xEF, 2},
                                         {0xF0, 3},  {0xF4, 3},  {0xF5, -1}, {0xFF, -1}};
    for (auto [byte, trail] : leads)
        EXPECT_EQ(u8::trail_length(static_cast<char>(byte)), trail) << std::hex << byte;
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(u8::is_trail(static_cast<char>(b)), b >= 0x80 && b <= 0xBF) << std::hex << b;
}

// Every code point, in both encodings, one at a time and inside text.
TEST(Codecs, EveryValidCodePointRoundTrips)
{
    std::string all8;
    std::wstring all16;
    for (code_point cp = 0; cp <= 0x10FFFF; ++cp) {
        if (!is_valid_codepoint(cp))
            continue;
        char b[4];
        char* e8 = u8::encode(cp, b);
        ASSERT_EQ(e8 - b, u8::width(cp));
        const char* p8 = b;
        ASSERT_EQ(u8::decode(p8, static_cast<const char*>(e8)), cp);
        ASSERT_EQ(p8, e8);
        wchar_t w[2];
        wchar_t* e16 = u16::encode(cp, w);
        ASSERT_EQ(e16 - w, u16::width(cp));
        const wchar_t* p16 = w;
        ASSERT_EQ(u16::decode(p16, static_cast<const wchar_t*>(e16)), cp);
        ASSERT_EQ(p16, e16);
        all8.append(b, e8);
        all16.append(w, e16);
    }
    // U+0000 ends the texts early, so it is checked on its own above; whole texts are compared as
    // booleans, their dump would be megabytes.
    for (simd_level level : roads()) {
        road limit(level);
        EXPECT_TRUE(to_wide(all8.substr(1)) == all16.substr(1)) << name(level);
        EXPECT_TRUE(to_narrow(all16.substr(1)) == all8.substr(1)) << name(level);
    }
    EXPECT_FALSE(is_valid_codepoint(0xD800));
    EXPECT_FALSE(is_valid_codepoint(0xDFFF));
    EXPECT_FALSE(is_valid_codepoint(0x110000));
    EXPECT_FALSE(is_valid_codepoint(invalid_sequence));
}

TEST(ConvertToBuffer, RoomAndTerminator)
{
    char out[8] = "XXXXXXX";
    const std::string abc = "abcdef";
    EXPECT_EQ(convert_to_buffer(out, 0, abc.data(), abc.data() + 6), nullptr);
    EXPECT_EQ(out[0], 'X') << "nothing is written without room";

    EXPECT_EQ(convert_to_buffer(out, 1, abc.data(), abc.data()), out);
    EXPECT_EQ(out[0], '\0');

    EXPECT_EQ(convert_to_buffer(out, 1, abc.data(), abc.data() + 1), nullptr);
    EXPECT_EQ(out[0], '\0');

    EXPECT_EQ(convert_to_buffer(out, 4, abc.data(), abc.data() + 6), nullptr);
    EXPECT_STREQ(out, "abc") << "a failed conversion leaves a terminated prefix";

    EXPECT_EQ(convert_to_buffer(out, 7, abc.data(), abc.data() + 6), out);
    EXPECT_STREQ(out, "abcdef");

    // The range is converted whole, NULs included.
    const std::wstring with_nul(L"a\0b", 3);
    EXPECT_EQ(convert_to_buffer(out, 4, with_nul.data(), with_nul.data() + 3), out);
    EXPECT_EQ(std::string(out, 4), std::string("a\0b\0", 4));
}

TEST(ConvertToBuffer, CharactersAreNeverSplit)
{
    const std::wstring smile = L"a\xD83D\xDE00";
    char narrow[8];
    EXPECT_EQ(convert_to_buffer(narrow, 5, smile.data(), smile.data() + 3), nullptr);
    EXPECT_STREQ(narrow, "a");
    EXPECT_EQ(convert_to_buffer(narrow, 6, smile.data(), smile.data() + 3), narrow);
    EXPECT_STREQ(narrow, "a\xF0\x9F\x98\x80");

    const std::string smile8 = "a\xF0\x9F\x98\x80";
    wchar_t wide[4];
    EXPECT_EQ(convert_to_buffer(wide, 3, smile8.data(), smile8.data() + 5), nullptr);
    EXPECT_EQ(std::wstring(wide), L"a");
    EXPECT_EQ(convert_to_buffer(wide, 4, smile8.data(), smile8.data() + 5), wide);
    EXPECT_EQ(std::wstring(wide), smile);
}

// convert_to_buffer converts without room checks as far as the output surely fits (all of it, given
// room for the worst case), then goes one code point at a time; with any room, on every road, it must
// give what the one-at-a-time conversion gives, unit for unit, result included, and store nothing
// past the room. Each piece is put at every offset of an ASCII run, so that it falls at every place of
// a vector block, at the end, and across the point where the checks begin.
template <class Out, class In>
void expect_same_as_code_points(const std::basic_string<In>& text, const std::string& what)
{
    const std::size_t most = sizeof(In) == 1 ? 1 : 3;
    const std::size_t guard = 40;
    const In* first = text.data();
    for (simd_level level : roads()) {
        road limit(level);
        for (std::size_t room = 1; room <= most * text.size() + 1; ++room) {
            std::vector<Out> fast(room + guard, Out(0x55));
            std::vector<Out> slow(room, Out(0x55));
            Out* const fast_result = convert_to_buffer(fast.data(), room, first, first + text.size());
            Out* const slow_result = convert_code_points(slow.data(), room, first, first + text.size());
            ASSERT_EQ(fast_result != nullptr, slow_result != nullptr) << what << ", room " << room << ", " << name(level);
            ASSERT_EQ(std::basic_string<Out>(fast.data()), std::basic_string<Out>(slow.data()))
                << what << ", room " << room << ", " << name(level);
            ASSERT_EQ(std::basic_string<Out>(fast.begin() + room, fast.end()), std::basic_string<Out>(guard, Out(0x55)))
                << what << ", room " << room << ", " << name(level) << ": stored past the room";
        }
    }
}

TEST(ConvertToBuffer, GivesWhatOneCodePointAtATimeGivesWithAnyRoom)
{
    const std::string utf8_pieces[] = {
        "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80",
        "\xF4\x90\x80\x80", "\xC3\x41", "\x80", "\xFF", "\xE2\x82", "\xF0\x9F\x98", "\xC2\x80\xDF\xBF",
        "\xE0\xA0\x80\xEF\xBF\xBF", "\x7F",
        // No lead bytes, followed by trail bytes: masked to three bits they would pass for F0 to F4.
        "\xF5\x80\x80\x80", "\xF8\xA2\xA2\xA2", "\xFF\x90\x80\x80",
        // A lead swallowed by a broken sequence: its trail bytes come out one by one, also when it
        // would have been a surrogate pair.
        "\xC3\xE2\x82\xAC", "\xC3\xF0\x9F\x98\x80", "\xC3\xC3\xC3\xC3\xA9",
        // Pairs back to back, so that one starts at every place of a block.
        "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89\xF0\x9F\x9A\x80",
        // A lead that cannot lead at a block's last place, with a pair before it in that block and
        // none in the next: each block must check the lead before its first byte whatever it holds.
        "\xF0\x9F\x98\x80\xC1\x95", "\xF0\x9F\x98\x80\xE0\x80\x80", "\xF0\x9F\x98\x80\xED\xA0\x80",
    };
    for (const std::string& piece : utf8_pieces)
        for (std::size_t before = 0; before <= 40; ++before)
            for (std::size_t after : {0, 1, 15, 16, 40}) {
                const std::string text = std::string(before, 'a') + piece + std::string(after, 'b');
                expect_same_as_code_points<wchar_t>(text, hex(piece) + "after " + std::to_string(before));
            }

    // 0x8000 and above would pass as ASCII through a signed narrowing.
    const std::wstring utf16_pieces[] = {
        L"\x80", L"\xFF", L"\x100", L"\x7FF", L"\x800", L"\x8000", L"\xFF80", L"\xD7FF", L"\xE000",
        L"\xFFFF", L"\xD83D\xDE00", L"\xD83D", L"\xDE00", L"\xD83D\x41", L"\x7F",
        // A high surrogate that swallows another one, whose low surrogate then stands alone.
        L"\xD83D\xD83D\xDE00", L"\xD83D\xDE00\xD83D\xDE00\xD83D\xDE00",
    };
    for (const std::wstring& piece : utf16_pieces)
        for (std::size_t before = 0; before <= 40; ++before)
            for (std::size_t after : {0, 1, 15, 16, 40}) {
                const std::wstring text = std::wstring(before, L'a') + piece + std::wstring(after, L'b');
                expect_same_as_code_points<char>(text, hex(piece) + "after " + std::to_string(before));
            }
}

// Text made of the pieces that matter to the vector roads' blocks, in random order (a fixed seed):
// every road must give what the one-at-a-time conversion gives, where malformed sequences follow each
// other closely and fall across block boundaries.
TEST(ConvertToBuffer, EveryRoadGivesWhatOneCodePointAtATimeGivesOnMixedText)
{
    const char* const pieces8[] = {
        "a", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC0", "\x80", "\xBF", "\xFF",
        "\xE0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xE0\xA0\x80",
        "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xDF\xBF", "\xC2\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
    };
    const wchar_t pieces16[] = {L'a', 0x7F, 0x80, 0x7FF, 0x800, 0xFFFD, 0xD83D, 0xDE00, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFF};
    std::mt19937 random(2024);
    for (int text_number = 0; text_number < 300; ++text_number) {
        std::string utf8;
        std::wstring utf16;
        const std::size_t pieces = random() % 120;
        for (std::size_t k = 0; k < pieces; ++k) {
            utf8 += pieces8[random() % std::size(pieces8)];
            if (random() % 2 == 0)
                utf16 += L"\xD83D\xDE00";
            else
                utf16 += pieces16[random() % std::size(pieces16)];
        }
        std::vector<wchar_t> wide(utf8.size() + 1), wide_slow(utf8.size() + 1);
        std::vector<char> narrow(3 * utf16.size() + 1), narrow_slow(3 * utf16.size() + 1);
        convert_code_points(wide_slow.data(), wide_slow.size(), utf8.data(), utf8.data() + utf8.size());
        convert_code_points(narrow_slow.data(), narrow_slow.size(), utf16.data(), utf16.data() + utf16.size());
        for (simd_level level : roads()) {
            road limit(level);
            ASSERT_NE(convert_to_buffer(wide.data(), wide.size(), utf8.data(), utf8.data() + utf8.size()), nullptr);
            ASSERT_EQ(hex(std::wstring(wide.data())), hex(std::wstring(wide_slow.data())))
                << name(level) << ", input " << hex(utf8);
            ASSERT_NE(convert_to_buffer(narrow.data(), narrow.size(), utf16.data(), utf16.data() + utf16.size()), nullptr);
            ASSERT_EQ(hex(std::string(narrow.data())), hex(std::string(narrow_slow.data())))
                << name(level) << ", input " << hex(utf16);
        }
    }
}

// Every road against the one-at-a-time conversion, with room for the worst case.
template <class Out, class In>
void expect_roads_agree(const std::basic_string<In>& text, const std::string& what)
{
    const std::size_t room = (sizeof(In) == 1 ? 1 : 3) * text.size() + 1;
    std::vector<Out> fast(room), slow(room);
    const In* first = text.data();
    ASSERT_NE(convert_code_points(slow.data(), room, first, first + text.size()), nullptr);
    for (simd_level level : roads()) {
        road limit(level);
        ASSERT_NE(convert_to_buffer(fast.data(), room, first, first + text.size()), nullptr);
        ASSERT_EQ(hex(std::basic_string<Out>(fast.data())), hex(std::basic_string<Out>(slow.data())))
            << what << ", " << name(level);
    }
}

// A malformed sequence at every place of long well-formed text of each kind: the roads leave their
// blocks for well-formed text there and come back, at every offset within a block, with characters
// lying across the blocks where they change (the fault may also cut one).
TEST(ConvertToBuffer, MalformedSequenceAnywhereInWellFormedText)
{
    const std::string texts8[] = {
        "R\xC3\xA9sum\xC3\xA9 na\xC3\xAFve fa\xC3\xA7" "ade \xC3\xBC" "ber ",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD",
        "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89\xF0\x9F\x9A\x80 ",
        "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\xF4\x8F\xBF\xBF\xEF\xBF\xBF\xDF\xBF",
    };
    const std::string faults8[] = {"\xC3\x41", "\xFF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF0\x9F\x98",
                                   "\x80", "\xC0\x80", "\xF4\x90\x80\x80", "\xC3\xF0\x9F\x98\x80"};
    for (const std::string& piece : texts8) {
        std::string text;
        while (text.size() < 100)
            text += piece;
        for (const std::string& fault : faults8)
            for (std::size_t at = 0; at <= 70; ++at)
                expect_roads_agree<wchar_t>(text.substr(0, at) + fault + text.substr(at),
                                            hex(fault) + "at " + std::to_string(at) + " of " + hex(piece));
    }

    const std::wstring texts16[] = {
        L"R\xE9sum\xE9 na\xEFve fa\xE7" L"ade \xFC" L"ber ",
        L"\x65E5\x672C\x8A9E\x306E\x30C6\x30AD",
        L"\xD83D\xDE00\xD83C\xDF89\xD83D\xDE80 ",
        L"\xD83D\xDE00\xD83D\xDE00\xD83D\xDE00",
        L"a\xE9\x20AC\xD83D\xDE00z\xDBFF\xDFFF\xFFFF\x7FF",
    };
    const std::wstring faults16[] = {L"\xD83D", L"\xDE00", L"\xD83D\xD83D", L"\xD83D" L"A", L"\xDE00\xD83D"};
    for (const std::wstring& piece : texts16) {
        std::wstring text;
        while (text.size() < 60)
            text += piece;
        for (const std::wstring& fault : faults16)
            for (std::size_t at = 0; at <= 40; ++at)
                expect_roads_agree<char>(text.substr(0, at) + fault + text.substr(at),
                                         hex(fault) + "at " + std::to_string(at) + " of " + hex(piece));
    }
}

TEST(Stackstring, NullAndEmpty)
{
    wide_stackstring none;
    EXPECT_EQ(none.get(), nullptr);
    wide_stackstring from_null(nullptr);
    EXPECT_EQ(from_null.get(), nullptr);
    EXPECT_EQ(from_null.convert(nullptr, nullptr), nullptr);

    wide_stackstring empty("");
    ASSERT_NE(empty.get(), nullptr);
    EXPECT_EQ(empty.get()[0], L'\0');
    EXPECT_TRUE(inside(empty.get(), empty));

    empty.clear();
    EXPECT_EQ(empty.get(), nullptr);
}

TEST(Stackstring, InObjectUpToTheBufferThenHeap)
{
    const std::string fits(255, 'a');
    const std::string spills(256, 'a');
    wide_stackstring s(fits.c_str());
    EXPECT_TRUE(inside(s.get(), s));
    EXPECT_EQ(std::wstring(s.get()), std::wstring(255, L'a'));

    const wchar_t* converted = s.convert(spills.c_str());
    EXPECT_EQ(converted, s.get());
    EXPECT_FALSE(inside(s.get(), s));
    EXPECT_EQ(std::wstring(s.get()), std::wstring(256, L'a'));

    // Back into the object after a heap result (which is freed).
    s.convert("\xC3\xA9");
    EXPECT_TRUE(inside(s.get(), s));
    EXPECT_EQ(std::wstring(s.get()), L"\xE9");

    short_wide_stackstring mode("rb");
    EXPECT_TRUE(inside(mode.get(), mode));
    short_wide_stackstring long_mode("0123456789abcdef");
    EXPECT_FALSE(inside(long_mode.get(), long_mode));
    EXPECT_EQ(std::wstring(long_mode.get()), L"0123456789abcdef");

    // Invalid bytes on the heap path: one replacement each.
    const std::string bad(300, '\xFF');
    wide_stackstring replaced(bad.c_str());
    EXPECT_EQ(std::wstring(replaced.get()), std::wstring(300, R));
}

TEST(Stackstring, NarrowFallsBackOnlyWhenTheUtf8FormIsLonger)
{
    // 85 euro signs are 255 bytes: in the object; 86 are 258: on the heap.
    const std::wstring euros85(85, L'\x20AC');
    narrow_stackstring s(euros85.c_str());
    EXPECT_TRUE(inside(s.get(), s));
    EXPECT_EQ(std::string(s.get()).size(), 255u);

    const std::wstring euros86(86, L'\x20AC');
    s.convert(euros86.c_str());
    EXPECT_FALSE(inside(s.get(), s));
    EXPECT_EQ(hex(std::string(s.get())), hex(to_narrow(euros86)));

    // 255 units of lone surrogates: three bytes each, the heap's worst case per unit.
    const std::wstring lone(255, L'\xDC00');
    s.convert(lone.c_str());
    EXPECT_EQ(std::string(s.get()).size(), 765u);

    std::wstring smiles;
    for (int i = 0; i < 128; ++i)
        smiles += L"\xD83D\xDE00";
    s.convert(smiles.data(), smiles.data() + smiles.size());
    EXPECT_EQ(std::string(s.get()).size(), 512u);
    EXPECT_EQ(std::string(s.get()).substr(0, 4), "\xF0\x9F\x98\x80");
}

} // namespace
