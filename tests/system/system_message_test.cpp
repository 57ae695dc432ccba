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

// Like the real one, fails when the text does not fit the caller's buffer.
DWORD WINAPI fake_format_message_a(DWORD flags, LPCVOID, DWORD, DWORD, LPSTR buffer, DWORD size, va_list*)
{
    std::string narrow(fake_text, fake_text + std::wcslen(fake_text));
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        auto* p = static_cast<char*>(LocalAlloc(LMEM_FIXED, narrow.size() + 1));
        std::memcpy(p, narrow.c_str(), narrow.size() + 1);
        *reinterpret_cast<char**>(buffer) = p;
        return static_cast<DWORD>(narrow.size());
    }
    if (narrow.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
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
}

// A buffer too short for a known message gets the start of that message, never of the fallback text,
// and nothing is written past its end.
TEST(SystemMessage, ShortBuffersGetTheStartOfTheRealText)
{
    for (int ev : {2, 5, 50}) {
        const std::string whole = system_category().message(ev);
        ASSERT_GT(whole.size(), 4u) << ev;
        for (size_t len : {size_t(2), size_t(4), size_t(5), whole.size(), whole.size() + 1}) {
            std::string buffer(whole.size() + 8, 'x');
            const char* text = system_category().message(ev, &buffer[0], len);
            EXPECT_EQ(text, buffer.data());
            EXPECT_EQ(std::string(text), whole.substr(0, len - 1)) << ev << " in " << len << " bytes";
            EXPECT_EQ(buffer.find_first_not_of('x', len), std::string::npos) << "written past the buffer";
        }
    }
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
    // Trimmed before it is cut to a buffer that holds only part of the raw text.
    fake_text = L"Bad thing..\r\n";
    EXPECT_EQ(buffer_form(1, 11), "Bad thing.");
    EXPECT_EQ(buffer_form(1, 6), "Bad t");
}

TEST(SystemMessage, ReleasesTheSystemBufferOnEveryPath)
{
    faked_messages fake;
    fake_text = L"Text\r\n";
    local_frees = 0;
    EXPECT_EQ(system_category().message(1), "Text");
    EXPECT_EQ(local_frees, 1);

    EXPECT_EQ(buffer_form(1, 3), "Te") << "the buffer form's fallback to a whole copy";
    EXPECT_EQ(local_frees, 2);

    import_patch fail(GetModuleHandleW(nullptr), "kernel32.dll", "WideCharToMultiByte",
                      &failing_wide_char_to_multi_byte);
    EXPECT_EQ(system_category().message(1), "Unknown error (1)");
    EXPECT_EQ(local_frees, 3);
}
