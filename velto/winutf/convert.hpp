// UTF-8 <-> UTF-16 between standard strings.
//
//   std::wstring w = velto::winutf::to_wide("caf\xC3\xA9");   // L"caf\xE9"
//   std::string  s = velto::winutf::to_narrow(w);
//
// The forms without an error_code never fail on bad input: each malformed or truncated sequence
// becomes one U+FFFD, the rule of the whole layer. The forms taking an error_code refuse such input
// instead: they return an empty string and set the code to EILSEQ (generic category), or throw
// velto::system::system_error when given velto::system::throw_request(). Embedded NULs are converted
// like any other character.
#ifndef VELTO_WINUTF_CONVERT_HPP
#define VELTO_WINUTF_CONVERT_HPP

#include <velto/system/system_error.hpp>
#include <velto/throw_exception.hpp>
#include <velto/winutf/utf.hpp>

#include <cerrno>
#include <string>
#include <string_view>

namespace velto::winutf {

inline std::wstring to_wide(std::string_view utf8)
{
    // Every UTF-8 byte gives at most one UTF-16 unit, so the unchecked conversion has its room.
    std::wstring out(utf8.size(), L'\0');
    const char* first = utf8.data();
    const wchar_t* const end =
        detail::utf8_to_utf16_unchecked(out.data(), first, first + utf8.size(), first + utf8.size());
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

inline std::string to_narrow(std::wstring_view utf16)
{
    // Up to three bytes per unit, and one more: a three-byte form is stored four bytes wide.
    std::string out(3 * utf16.size() + 1, '\0');
    const wchar_t* first = utf16.data();
    const char* const end =
        detail::utf16_to_utf8_unchecked(out.data(), first, first + utf16.size(), first + utf16.size());
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

namespace detail {

inline bool refuse_malformed(bool malformed, system::error_code& ec, const char* what)
{
    if (!malformed) {
        if (!system::is_throw_request(ec))
            ec.clear();
        return false;
    }
    if (system::is_throw_request(ec))
        velto::throw_wrapped(system::system_error(EILSEQ, system::generic_category(), what));
    ec.assign(EILSEQ, system::generic_category());
    return true;
}

} // namespace detail

inline std::wstring to_wide(std::string_view utf8, system::error_code& ec)
{
    const char* const last = utf8.data() + utf8.size();
    if (detail::refuse_malformed(detail::find_malformed(utf8.data(), last) != last, ec,
                                 "velto::winutf::to_wide: malformed UTF-8"))
        return std::wstring();
    return to_wide(utf8);
}

inline std::string to_narrow(std::wstring_view utf16, system::error_code& ec)
{
    const wchar_t* const last = utf16.data() + utf16.size();
    if (detail::refuse_malformed(detail::find_malformed(utf16.data(), last) != last, ec,
                                 "velto::winutf::to_narrow: malformed UTF-16"))
        return std::string();
    return to_narrow(utf16);
}

} // namespace velto::winutf

#endif // VELTO_WINUTF_CONVERT_HPP
