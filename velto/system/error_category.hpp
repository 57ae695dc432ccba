// Error domains: a category says which numbering an error value belongs to.
//
// Categories built into the library carry fixed non-zero identifiers, so copies of the same category
// compiled into different DLLs compare equal; user categories have identifier 0 and compare by address.
#ifndef VELTO_SYSTEM_ERROR_CATEGORY_HPP
#define VELTO_SYSTEM_ERROR_CATEGORY_HPP

#include <cstddef>
#include <cstdio>
#include <string>

namespace velto::system {

class error_code;
class error_condition;

namespace detail {
constexpr unsigned long long generic_category_id = 0xB2AB117A257EDFD0ULL;
constexpr unsigned long long system_category_id = generic_category_id + 1;
constexpr unsigned long long interop_category_id = generic_category_id + 2;
} // namespace detail

class error_category {
public:
    error_category(const error_category&) = delete;
    error_category& operator=(const error_category&) = delete;

    // The virtual operations, in this order (the vtable layout is part of the interface).
    virtual const char* name() const noexcept = 0;
    virtual error_condition default_error_condition(int ev) const noexcept;
    virtual bool equivalent(const error_code& code, int condition) const noexcept;
    virtual bool equivalent(int code, const error_condition& condition) const noexcept;
    virtual const char* message(int ev, char* buffer, std::size_t len) const noexcept;
    virtual std::string message(int ev) const = 0;
    virtual bool failed(int ev) const noexcept { return ev != 0; }

    constexpr unsigned long long id() const noexcept { return id_; }

    friend bool operator==(const error_category& lhs, const error_category& rhs) noexcept
    {
        return rhs.id_ == 0 ? &lhs == &rhs : lhs.id_ == rhs.id_;
    }
    friend bool operator!=(const error_category& lhs, const error_category& rhs) noexcept
    {
        return !(lhs == rhs);
    }

protected:
    constexpr error_category() noexcept : id_(0) {}
    explicit constexpr error_category(unsigned long long id) noexcept : id_(id) {}
    // Not virtual: categories are never destroyed through the base, and the built-in ones must
    // stay trivially destructible so that they are constant data with no exit-time destructor.
    ~error_category() = default;

private:
    unsigned long long id_;
};

inline const char* error_category::message(int ev, char* buffer, std::size_t len) const noexcept
{
    if (len == 0)
        return buffer;
    if (len == 1) {
        buffer[0] = '\0';
        return buffer;
    }
    try {
        std::snprintf(buffer, len, "%s", message(ev).c_str());
    } catch (...) {
        std::snprintf(buffer, len, "No message text available for error %d", ev);
    }
    return buffer;
}

} // namespace velto::system

#endif // VELTO_SYSTEM_ERROR_CATEGORY_HPP
