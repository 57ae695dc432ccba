// The built-in categories: system (Windows error numbers), generic (errno values) and interop
// (standard-library codes held by our error_code). Each DLL that includes this holds its own
// constant-initialised copy of each; the fixed identifiers make the copies compare equal.
#ifndef VELTO_SYSTEM_DETAIL_CATEGORIES_HPP
#define VELTO_SYSTEM_DETAIL_CATEGORIES_HPP

#include <velto/system/detail/errno_mapping.hpp>
#include <velto/system/detail/system_message.hpp>
#include <velto/system/error_condition.hpp>

#include <cstdio>
#include <cstring>
#include <string>

namespace velto::system::detail {

// Strings come from the C run-time's strerror. Default conditions and equivalence are inherited
// from error_category, since this class overrides neither.
class generic_error_category final : public error_category {
public:
    constexpr generic_error_category() noexcept : error_category(generic_category_id) {}

    const char* name() const noexcept override { return "generic"; }

    std::string message(int ev) const override
    {
        const char* text = std::strerror(ev);
        // A null from strerror is replaced by a fixed text, so the std::string is never built from
        // a null pointer.
        return text ? text : "Unknown error";
    }

    // With len 0 nothing is written. strncpy copies at most len - 1 characters and leaves the
    // result unterminated when the text is longer, so the terminator is stored explicitly; with
    // len 4 and "No such file" the caller gets "No ". A null text returns a string literal instead
    // of buffer.
    const char* message(int ev, char* buffer, std::size_t len) const noexcept override
    {
        if (len == 0)
            return buffer;
        if (len == 1) {
            buffer[0] = '\0';
            return buffer;
        }
        const char* text = std::strerror(ev);
        if (text == nullptr)
            return "Unknown error";
        std::strncpy(buffer, text, len - 1);
        buffer[len - 1] = '\0';
        return buffer;
    }
};

class system_error_category final : public error_category {
public:
    constexpr system_error_category() noexcept : error_category(system_category_id) {}

    const char* name() const noexcept override { return "system"; }

    // Returns a condition holding the errno value when the table has one; otherwise the original
    // ev stays in this category. For example, 0x80070005 is negative as an int, its bits 16 to 28
    // equal 7, key becomes 5 and the result holds errno 13. Error 0 maps to a condition of value
    // 0.
    error_condition default_error_condition(int ev) const noexcept override
    {
        int key = ev;
        // An HRESULT wrapping a Windows error (facility 7) maps like the plain error.
        if (ev < 0 && ((static_cast<unsigned>(ev) >> 16) & 0x1FFF) == 7)
            key = ev & 0xFFFF;
        int e = errno_for_windows_error(key);
        return e >= 0 ? error_condition(e) : error_condition(ev, *this);
    }

    std::string message(int ev) const override { return system_error_message(ev); }

    const char* message(int ev, char* buffer, std::size_t len) const noexcept override
    {
        return system_error_message(ev, buffer, len);
    }
};

// Category for standard-library codes held by error_code in state 1; its name matches the one
// error_code::category_name reports for that state.
class interop_error_category final : public error_category {
public:
    constexpr interop_error_category() noexcept : error_category(interop_category_id) {}

    const char* name() const noexcept override { return "std:unknown"; }

    std::string message(int ev) const override
    {
        // 48 bytes covers the 22-character prefix, any int's digits and sign, and the terminator.
        char buffer[48];
        return message(ev, buffer, sizeof buffer);
    }

    const char* message(int ev, char* buffer, std::size_t len) const noexcept override
    {
        // snprintf truncates to len and writes nothing when len is 0; buffer is returned in every
        // case.
        std::snprintf(buffer, len, "Unknown interop error %d", ev);
        return buffer;
    }
};

// The constexpr constructors and the trivial base destructor make these constant data with no
// run-time initialisation or exit-time destruction.
inline constexpr generic_error_category generic_category_instance{};
inline constexpr system_error_category system_category_instance{};
inline constexpr interop_error_category interop_category_instance{};

} // namespace velto::system::detail

namespace velto::system {

// error_code returns system_category for its default state and interop_category for a held
// standard-library code.
inline const error_category& generic_category() noexcept { return detail::generic_category_instance; }
inline const error_category& system_category() noexcept { return detail::system_category_instance; }
inline const error_category& interop_category() noexcept { return detail::interop_category_instance; }

} // namespace velto::system

#endif // VELTO_SYSTEM_DETAIL_CATEGORIES_HPP
