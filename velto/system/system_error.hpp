// system_error: the exception that carries an error_code, with the code's text after a prefix.
#ifndef VELTO_SYSTEM_SYSTEM_ERROR_HPP
#define VELTO_SYSTEM_SYSTEM_ERROR_HPP

#include <velto/system/error_code.hpp>

#include <stdexcept>
#include <string>

namespace velto::system {

class system_error : public std::runtime_error {
public:
    system_error(int value, const error_category& category, const char* prefix)
        : system_error(error_code(value, category), prefix)
    {
    }

    // The prefix is copied into the message before the constructor returns, so a temporary string
    // is fine here.
    system_error(int value, const error_category& category, const std::string& prefix)
        : system_error(error_code(value, category), prefix.c_str())
    {
    }

    // The message is the prefix, a colon and a space, then code.what(); a lock_error reads as
    // velto::lock_error: followed by that text.
    system_error(const error_code& code, const char* prefix)
        : std::runtime_error(std::string(prefix) + ": " + code.what()), code_(code)
    {
    }

    // Without a prefix, the message is code.what() alone.
    explicit system_error(const error_code& code) : std::runtime_error(code.what()), code_(code) {}

    const error_code& code() const noexcept { return code_; }

private:
    error_code code_;
};

} // namespace velto::system

#endif // VELTO_SYSTEM_SYSTEM_ERROR_HPP
