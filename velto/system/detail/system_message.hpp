// Texts of Windows error numbers, from the system's message tables.
#ifndef VELTO_SYSTEM_DETAIL_SYSTEM_MESSAGE_HPP
#define VELTO_SYSTEM_DETAIL_SYSTEM_MESSAGE_HPP

#include <velto/system/detail/windows.hpp>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace velto::system::detail {

// Neutral language, default sublanguage: the user's default language.
constexpr DWORD system_message_language = 0x0400;

inline std::string unknown_error_message(int ev)
{
    char buffer[38];
    std::snprintf(buffer, sizeof buffer, "Unknown error (%d)", ev);
    return buffer;
}

// System messages end in a line break and usually a full stop; a message reads better inside other
// text without them. Only one full stop goes, so an ellipsis-like ending keeps its remaining dots.
template <class Drop>
void trim_system_message(std::size_t length, const char* text, Drop drop_last)
{
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        drop_last(--length);
    if (length > 0 && text[length - 1] == '.')
        drop_last(--length);
}

inline std::string system_error_message(int ev)
{
    wchar_t* wide = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(ev), system_message_language,
                             reinterpret_cast<LPWSTR>(&wide), 0, nullptr);
    if (n == 0)
        return unknown_error_message(ev);

    struct local_free {
        wchar_t* p;
        ~local_free() { LocalFree(p); }
    } release{wide};

    int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size == 0)
        return unknown_error_message(ev);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, &text[0], size, nullptr, nullptr) == 0)
        return unknown_error_message(ev);

    text.pop_back(); // the terminator
    trim_system_message(text.size(), text.data(), [&](std::size_t n) { text.resize(n); });
    return text;
}

inline const char* system_error_message(int ev, char* buffer, std::size_t len) noexcept
{
    if (len == 0)
        return buffer;
    if (len == 1) {
        buffer[0] = '\0';
        return buffer;
    }
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(ev), system_message_language, buffer,
                             static_cast<DWORD>(len), nullptr);
    if (n != 0) {
        trim_system_message(n, buffer, [&](std::size_t n) { buffer[n] = '\0'; });
        return buffer;
    }
    // The call also fails when the text exists but does not fit: the caller then gets the start of
    // the real text, not of the fallback, which would call a known error unknown.
    char* whole = nullptr;
    n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(ev), system_message_language, reinterpret_cast<LPSTR>(&whole),
                       0, nullptr);
    if (n == 0) {
        std::snprintf(buffer, len, "Unknown error (%d)", ev);
        return buffer;
    }
    std::size_t kept = n;
    trim_system_message(kept, whole, [&](std::size_t n) { kept = n; });
    if (kept > len - 1)
        kept = len - 1;
    std::memcpy(buffer, whole, kept);
    buffer[kept] = '\0';
    LocalFree(whole);
    return buffer;
}

} // namespace velto::system::detail

#endif // VELTO_SYSTEM_DETAIL_SYSTEM_MESSAGE_HPP
