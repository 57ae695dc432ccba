// The system category's messages: the real message tables, and faked ones for the trimming and
// failure paths (the error-reporting code is compiled into this program, so its own imports are
// patched).
#include <tests/support/import_patch.hpp>
#include <velto/system/error_code.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

using velto::system::system_category;
using velto::test::import_patch;

namespace {

const wchar_t* fake_text = L"";
int local_frees = 0;
// The real function: calls from the fake must not go through the patched import.
decltype(&LocalFree) real_local_free = nullptr;

DWORD WINAPI fake_format_message_w(DWORD, LPCVOID, DWORD, DWORD, LPWSTR buffer, DWORD, va_list*)
{
    size_t n = std::wcslen(fake_text);
    auto* p = static_cast<wchar_t*>(LocalAlloc(LMEM_FIXED, (n + 1) * sizeof(wchar_t)));
    std::wmemcpy(p, fake_text, n + 1);
    *reinterpret_cast<wchar_t**>(buffer) = p;
    return static_cast<DWORD>(n);
}

DWORD WINAPI fake_format_message_a(DWORD, LPCVOID, DWORD, DWORD, LPSTR buffer, DWORD size, va_list*)
{
    std::string narrow(fake_text, fake_text + std::wcslen(fake_text));
    if (narrow.size() + 1 > size)
        return 0;
    std::memcpy(buffer, narrow.c_str(), narrow.size() + 1);
    return static_cast<DWORD>(narrow.size());
}

HLOCAL WINAPI counting_local_free(HLOCAL p)
{
    ++local_frees;
    return real_local_free(p);
}

int WINAPI failing_wide_char_to_multi_byte(UINT, DWORD, LPCWCH, int, LPSTR, int, LPCCH, LPBOOL)
{
    return 0;
}

struct faked_messages {
    import_patch w{GetModuleHandleW(nullptr), "kernel32.dll", "FormatMessageW", &fake_format_message_w};
    import_patch a{GetModuleHandleW(nullptr), "kernel32.dll", "FormatMessageA", &fake_format_message_a};
    import_patch free{GetModuleHandleW(nullptr), "kernel32.dll", "LocalFree", &counting_local_free};

    faked_messages() { real_local_free = free.original<decltype(LocalFree)>(); }
};

std::string buffer_form(int ev, size_t len = 256)
{
    std::string buffer(len, 'x');
    return system_category().message(ev, &buffer[0], len);
}

} // namespace

TEST(SystemMessage, RealMessagesCarryNoLineBreakOrFullStop)
{
    for (int ev : {2, 5, 50, 87}) {
        for (const std::string& text : {system_category().message(ev), buffer_form(ev)}) {
            ASSERT_FALSE(text.empty()) << ev;
            EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << ev << ": " << text;
            EXPECT_NE(text.back(), '.') << ev << ": " << text;
        }
        EXPECT_EQ(system_category().message(ev), buffer_form(ev));
    }
}

TEST(SystemMessage, UnknownValuesGetTheFallbackText)
{
    EXPECT_EQ(system_category().message(123456789), "Unknown error (123456789)");
    EXPECT_EQ(buffer_form(123456789), "Unknown error (123456789)");
    EXPECT_EQ(buffer_form(123456789, 9), "Unknown ");
}

TEST(SystemMessage, BufferFormEdgeLengths)
{
    char buffer[4] = "abc";
    EXPECT_EQ(system_category().message(2, buffer, 0), buffer);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_STREQ(system_category().message(2, buffer, 1), "");
    // Too short for the whole text: still a terminated prefix of something.
    EXPECT_LE(std::strlen(system_category().message(2, buffer, sizeof buffer)), 3u);
}

TEST(SystemMessage, TrimsLineBreaksThenExactlyOneFullStop)
{
    faked_messages fake;
    struct row {
        const wchar_t* raw;
        const char* trimmed;
    } rows[] = {
        {L"Bad thing..\r\n", "Bad thing."}, {L"Plain\n\r\n", "Plain"}, {L"Dot.", "Dot"},
        {L".\r\n", ""},                     {L"\r\n", ""},             {L"Mid.dle\r\nx", "Mid.dle\r\nx"},
    };
    for (const row& r : rows) {
        fake_text = r.raw;
        EXPECT_EQ(system_category().message(1), r.trimmed);
        EXPECT_EQ(buffer_form(1), r.trimmed);
    }
}

TEST(SystemMessage, ReleasesTheSystemBufferOnEveryPath)
{
    faked_messages fake;
    fake_text = L"Text\r\n";
    local_frees = 0;
    EXPECT_EQ(system_category().message(1), "Text");
    EXPECT_EQ(local_frees, 1);

    import_patch fail(GetModuleHandleW(nullptr), "kernel32.dll", "WideCharToMultiByte",
                      &failing_wide_char_to_multi_byte);
    EXPECT_EQ(system_category().message(1), "Unknown error (1)");
    EXPECT_EQ(local_frees, 2);
}
