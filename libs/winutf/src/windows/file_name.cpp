#include "file_name.hpp"

#include <velto/winutf/utf.hpp>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <iterator>

#include <windows.h>

namespace velto::winutf::detail {

namespace {

bool is_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

enum class root { none, drive, unc };

// The absolute names the extended-length form can express: "X:\..." and "\\server\share\...". Names
// already in a device or extended form ("\\.\", "\\?\") and relative ones are left as they are. At
// least four units are readable (the name is long or ends before them).
root root_of(const wchar_t* p)
{
    if (is_separator(p[0]) && is_separator(p[1])) {
        if ((p[2] == L'?' || p[2] == L'.') && is_separator(p[3]))
            return root::none;
        return p[2] != L'\0' && !is_separator(p[2]) ? root::unc : root::none;
    }
    const wchar_t letter = static_cast<wchar_t>(p[0] | 0x20);
    return letter >= L'a' && letter <= L'z' && p[1] == L':' && is_separator(p[2]) ? root::drive : root::none;
}

// "\\?\UNC" replaces the first of the two leading separators of a UNC name.
constexpr wchar_t extended_prefix[] = L"\\\\?\\";
constexpr wchar_t extended_unc_prefix[] = L"\\\\?\\UNC";
constexpr std::size_t prefix_room = 8;

} // namespace

file_name::file_name(const char* utf8, invalid_utf8 rule)
{
    if (utf8 == nullptr) {
        if (rule == invalid_utf8::refuse)
            error_ = EINVAL;
        return;
    }
    const std::size_t length = std::strlen(utf8);
    if (rule == invalid_utf8::refuse) {
        if (length == 0) {
            error_ = ENOENT;
            return;
        }
        if (find_malformed(utf8, utf8 + length) != utf8 + length) {
            error_ = EILSEQ;
            return;
        }
    }
    name_ = converted_.convert(utf8, utf8 + length);
    // The UTF-16 form is never longer than the UTF-8 one.
    if (length < extended_length_from || std::wcslen(name_) < extended_length_from)
        return;
    const root kind = root_of(name_);
    if (kind == root::none)
        return;

    // GetFullPathNameW does the normalisation the extended form skips; it takes names of any length.
    DWORD room = static_cast<DWORD>(std::wcslen(name_) + 1);
    std::unique_ptr<wchar_t[]> full;
    for (;;) {
        full.reset(new wchar_t[prefix_room + room]);
        const DWORD needed = GetFullPathNameW(name_, room, full.get() + prefix_room, nullptr);
        // On failure the call that follows meets the name as given and fails as it would.
        if (needed == 0)
            return;
        if (needed < room)
            break;
        room = needed;
    }
    wchar_t* const path = full.get() + prefix_room;
    // A device name (CON, NUL) comes back in the device form: it is no file to extend.
    if (root_of(path) != kind)
        return;
    wchar_t* start;
    if (kind == root::drive) {
        start = path - (std::size(extended_prefix) - 1);
        std::wmemcpy(start, extended_prefix, std::size(extended_prefix) - 1);
    } else {
        start = path + 1 - (std::size(extended_unc_prefix) - 1);
        std::wmemcpy(start, extended_unc_prefix, std::size(extended_unc_prefix) - 1);
    }
    extended_ = std::move(full);
    name_ = start;
}

} // namespace velto::winutf::detail
