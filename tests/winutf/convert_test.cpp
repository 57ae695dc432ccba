// The public string conversions and the malformed-input check under them (header-only code).
#include <velto/winutf/convert.hpp>
#include <velto/winutf/utf.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <string>

namespace {

namespace wu = velto::winutf;
using velto::system::error_code;

// One row: UTF-8 bytes, what the replacing conversion gives, and where the first malformed sequence
// starts (npos for valid text).
struct utf8_case {
    std::string utf8;
    std::wstring wide;
    // The offset that find_malformed must point at, or npos when it returns last.
    std::size_t malformed_at;
};

// In most malformed rows the number of U+FFFD in the wide column is the point of the row. A
// truncated sequence at the end gives one replacement. In "\xC3\x41" the ASCII byte after the lead
// is consumed with it, so no letter survives.
const utf8_case utf8_cases[] = {
    {"", L"", std::string::npos},
    {"abc", L"abc", std::string::npos},
    {"caf\xC3\xA9", L"caf\xE9", std::string::npos},
    {"\xF0\x9F\x98\x80", L"\xD83D\xDE00", std::string::npos},
    {"\xEF\xBF\xBD", L"\xFFFD", std::string::npos}, // U+FFFD written out is no error
    {std::string("a\0b", 3), std::wstring(L"a\0b", 3), std::string::npos},
    {"a\xFF" "b", L"a\xFFFD" L"b", 1},
    {"\xC0\x80", L"\xFFFD\xFFFD", 0},
    {"ok\xED\xA0\x80", L"ok\xFFFD\xFFFD\xFFFD", 2},
    {"\xC3\x41", L"\xFFFD", 0},
    {"abc\xE2\x82", L"abc\xFFFD", 3},
    {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD", 0},
    // Past the 16-byte ASCII blocks of the fast path.
    {std::string(40, 'x') + "\xE6\x97\xA5" + std::string(20, 'y'), std::wstring(40, L'x') + L"\x65E5" + std::wstring(20, L'y'),
     std::string::npos},
    {std::string(40, 'x') + "\x80", std::wstring(40, L'x') + L"\xFFFD", 40},
};

TEST(Convert, ToWideReplacesMalformedInput)
{
    for (const utf8_case& c : utf8_cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(wu::to_wide(c.utf8), c.wide);
        const char* first = c.utf8.data();
        const char* const last = first + c.utf8.size();
        // find_malformed returns last for valid text, and this is mapped to npos to match the
        // table.
        const char* const malformed = wu::detail::find_malformed(first, last);
        EXPECT_EQ(malformed == last ? std::string::npos : static_cast<std::size_t>(malformed - first),
                  c.malformed_at);
    }
}

TEST(Convert, ToWideWithAnErrorCodeRefusesMalformedInput)
{
    for (const utf8_case& c : utf8_cases) {
        SCOPED_TRACE(c.utf8);
        error_code ec(EINVAL, velto::system::generic_category()); // cleared on success
        const std::wstring w = wu::to_wide(c.utf8, ec);
        if (c.malformed_at == std::string::npos) {
            EXPECT_FALSE(ec);
            EXPECT_EQ(w, c.wide);
        } else {
            // Any malformed input fails the whole conversion with EILSEQ and an empty result. No
            // replaced string is returned.
            EXPECT_EQ(ec, velto::system::error_condition(EILSEQ));
            EXPECT_TRUE(w.empty());
        }
    }
    // With throw_request a malformed input throws system_error instead of setting a code. A valid
    // input simply returns the converted text.
    EXPECT_THROW(wu::to_wide("a\xFF", velto::system::throw_request()), velto::system::system_error);
    EXPECT_EQ(wu::to_wide("\xC3\xA9", velto::system::throw_request()), L"\xE9");
}

struct utf16_case {
    std::wstring wide;
    std::string utf8;
    // Counted in wide code units, not bytes.
    std::size_t malformed_at;
};

const utf16_case utf16_cases[] = {
    {L"", "", std::wstring::npos},
    {L"caf\xE9 \x65E5\x672C", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", std::wstring::npos},
    {L"\xD83D\xDE00", "\xF0\x9F\x98\x80", std::wstring::npos},
    {L"a\xDC00" L"b", "a\xEF\xBF\xBD" "b", 1},     // lone low surrogate
    {L"\xD83D" L"A", "\xEF\xBF\xBD", 0},            // high surrogate and no low one: A goes with it
    {L"ab\xD83D", "ab\xEF\xBF\xBD", 2},             // high surrogate at the end
    {std::wstring(33, L'z') + L"\x20AC", std::string(33, 'z') + "\xE2\x82\xAC", std::wstring::npos},
};

TEST(Convert, ToNarrowReplacesOrRefusesMalformedInput)
{
    for (const utf16_case& c : utf16_cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(wu::to_narrow(c.wide), c.utf8);
        const wchar_t* first = c.wide.data();
        const wchar_t* const last = first + c.wide.size();
        const wchar_t* const malformed = wu::detail::find_malformed(first, last);
        EXPECT_EQ(malformed == last ? std::wstring::npos : static_cast<std::size_t>(malformed - first),
                  c.malformed_at);

        // Starts cleared here. The to_wide test above starts from a set code instead, to show that
        // success clears it.
        error_code ec;
        const std::string s = wu::to_narrow(c.wide, ec);
        if (c.malformed_at == std::wstring::npos) {
            EXPECT_FALSE(ec);
            EXPECT_EQ(s, c.utf8);
        } else {
            EXPECT_EQ(ec, velto::system::error_condition(EILSEQ));
            EXPECT_TRUE(s.empty());
        }
    }
    EXPECT_THROW(wu::to_narrow(L"\xDC00", velto::system::throw_request()), velto::system::system_error);
}

TEST(Convert, RoundTripOfEveryScalarValueRange)
{
    // Every boundary of the encodings, both ways.
    const char32_t points[] = {0x1, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
    std::wstring wide;
    for (char32_t cp : points)
        wu::detail::utf16_codec<wchar_t>::encode(cp, std::back_inserter(wide));
    const std::string utf8 = wu::to_narrow(wide);
    // 0x1 and 0x7F take one byte each, 0x80 and 0x7FF two, the next five values three, and the two
    // supplementary values four: 28 in all.
    EXPECT_EQ(utf8.size(), 1u + 1 + 2 + 2 + 3 + 3 + 3 + 3 + 3 + 4 + 4);
    error_code ec;
    // Going back to wide must give the same units with no error, so every scalar value survives
    // the round trip.
    EXPECT_EQ(wu::to_wide(utf8, ec), wide);
    EXPECT_FALSE(ec);
}

} // namespace
