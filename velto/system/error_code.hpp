// error_code: an error value with its category, and optionally where it was detected.
//
// Three machine words: value, category pointer and a flags word. The flags word says which state
// the code is in:
//   0      default: value 0, no category, success in the system category
//   1      the first two words hold a standard-library code (value, std::error_category pointer)
//   2, 3   value and category set; bit 0 is the failure bit
//   > 3    as 2 and 3, and the word (bit 0 cleared) is the address of a source_location
#ifndef VELTO_SYSTEM_ERROR_CODE_HPP
#define VELTO_SYSTEM_ERROR_CODE_HPP

#include <velto/system/detail/categories.hpp>
#include <velto/system/error_category.hpp>
#include <velto/system/error_condition.hpp>
#include <velto/system/source_location.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

namespace velto::system {

class error_code {
public:
    constexpr error_code() noexcept : val_(0), cat_(nullptr), flags_(0) {}

    error_code(int value, const error_category& category) noexcept { assign(value, category); }

    // loc must outlive the code; it is at least 2-byte aligned, which frees bit 0 for failure.
    error_code(int value, const error_category& category, const source_location* loc) noexcept
    {
        assign(value, category, loc);
    }

    // Holds a standard-library code as it is: its value and category are read through it.
    error_code(const std::error_code& ec) noexcept
        : val_(ec.value()), std_cat_(&ec.category()), flags_(1)
    {
    }

    void assign(int value, const error_category& category) noexcept
    {
        val_ = value;
        cat_ = &category;
        flags_ = 2 + (compute_failed(value, category) ? 1 : 0);
    }

    void assign(int value, const error_category& category, const source_location* loc) noexcept
    {
        assign(value, category);
        if (loc)
            flags_ = reinterpret_cast<std::uintptr_t>(loc) | (flags_ & 1);
    }

    void clear() noexcept
    {
        val_ = 0;
        cat_ = nullptr;
        flags_ = 0;
    }

    int value() const noexcept
    {
        if (flags_ != 1)
            return val_;
        // Distinct standard categories give distinct values: the category's address is folded in.
        std::uintptr_t folded = reinterpret_cast<std::uintptr_t>(std_cat_) % 2097143u;
        return static_cast<int>(static_cast<unsigned>(val_) + 1000u * static_cast<unsigned>(folded));
    }

    const error_category& category() const noexcept
    {
        if (flags_ == 0)
            return system_category();
        if (flags_ == 1)
            return interop_category();
        return *cat_;
    }

    const char* category_name() const noexcept
    {
        if (flags_ == 0)
            return "system";
        if (flags_ == 1)
            return "std:unknown";
        return cat_->name();
    }

    std::string message() const
    {
        if (flags_ == 1)
            return std_cat_->message(val_);
        if (flags_ == 0)
            return detail::system_error_message(val_);
        return category().message(value());
    }

    const char* message(char* buffer, std::size_t len) const noexcept
    {
        if (flags_ == 1) {
            try {
                std::snprintf(buffer, len, "%s", std_cat_->message(val_).c_str());
                return buffer;
            } catch (...) {
                std::snprintf(buffer, len, "No message text available for error %d", val_);
                return buffer;
            }
        }
        return category().message(value(), buffer, len);
    }

    // A standard-library code fails like std::error_code does: when its value is not 0.
    bool failed() const noexcept
    {
        if (flags_ == 1)
            return val_ != 0;
        return flags_ != 0 && (flags_ & 1) != 0;
    }

    explicit operator bool() const noexcept { return failed(); }

    bool has_location() const noexcept { return flags_ > 3; }

    const source_location& location() const noexcept
    {
        static constexpr source_location none;
        return flags_ > 3 ? *reinterpret_cast<const source_location*>(flags_ & ~std::uintptr_t(1)) : none;
    }

    error_condition default_error_condition() const noexcept
    {
        return category().default_error_condition(value());
    }

    std::string to_string() const
    {
        char buffer[32];
        if (flags_ == 1) {
            std::snprintf(buffer, sizeof buffer, ":%d", val_);
            return std::string("std:") + std_cat_->name() + buffer;
        }
        std::snprintf(buffer, sizeof buffer, ":%d", value());
        return std::string(category_name()) + buffer;
    }

    std::string what() const
    {
        std::string r = message();
        r += " [";
        r += to_string();
        if (has_location()) {
            r += " at ";
            r += location().to_string();
        }
        r += ']';
        return r;
    }

    bool equals(int v, const error_category& cat) const noexcept
    {
        if (flags_ == 0)
            return v == 0 && cat.id() == detail::system_category_id;
        if (flags_ == 1)
            return cat.id() == detail::interop_category_id && v == value();
        return v == val_ && cat == *cat_;
    }

    // The standard-library code held in state 1.
    bool holds_std_code() const noexcept { return flags_ == 1; }

    friend bool operator==(const error_code& lhs, const error_code& rhs) noexcept
    {
        if (lhs.flags_ == 1 && rhs.flags_ == 1)
            return lhs.val_ == rhs.val_ && *lhs.std_cat_ == *rhs.std_cat_;
        return lhs.value() == rhs.value() && lhs.category() == rhs.category();
    }
    friend bool operator!=(const error_code& lhs, const error_code& rhs) noexcept { return !(lhs == rhs); }

    friend bool operator==(const error_code& code, const error_condition& condition) noexcept
    {
        return code.category().equivalent(code.value(), condition) ||
               condition.category().equivalent(code, condition.value());
    }
    friend bool operator==(const error_condition& condition, const error_code& code) noexcept
    {
        return code == condition;
    }
    friend bool operator!=(const error_code& code, const error_condition& condition) noexcept
    {
        return !(code == condition);
    }
    friend bool operator!=(const error_condition& condition, const error_code& code) noexcept
    {
        return !(code == condition);
    }

private:
    static bool compute_failed(int value, const error_category& category) noexcept
    {
        // The built-in numberings need no virtual call: only 0 means success.
        if (category.id() == detail::system_category_id || category.id() == detail::generic_category_id)
            return value != 0;
        return category.failed(value);
    }

    int val_;
    union {
        const error_category* cat_;
        const std::error_category* std_cat_;
    };
    std::uintptr_t flags_;
};

inline bool error_category::equivalent(const error_code& code, int condition) const noexcept
{
    return code.equals(condition, *this);
}

// The sentinel a caller passes as the error_code& of a fallible operation to have failures thrown.
// Its address (8) is never dereferenced; operations only compare against it.
inline error_code& throw_request() noexcept
{
    return *reinterpret_cast<error_code*>(std::uintptr_t(8));
}

inline bool is_throw_request(const error_code& ec) noexcept
{
    return reinterpret_cast<std::uintptr_t>(&ec) == 8;
}

} // namespace velto::system

#endif // VELTO_SYSTEM_ERROR_CODE_HPP
