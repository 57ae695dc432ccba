// Where an error was detected: the file, function, line and column an error code may point to.
#ifndef VELTO_SYSTEM_SOURCE_LOCATION_HPP
#define VELTO_SYSTEM_SOURCE_LOCATION_HPP

#include <cstdint>
#include <cstdio>
#include <string>

namespace velto::system {

struct source_location {
    // These are empty strings rather than null because to_string() reads the first character of
    // the function name, so a null function passed to the constructor would be read there too.
    const char* file_ = "";
    const char* function_ = "";
    std::uint_least32_t line_ = 0;
    std::uint_least32_t column_ = 0;

    constexpr source_location() noexcept = default;
    constexpr source_location(const char* file, std::uint_least32_t line, const char* function,
                              std::uint_least32_t column = 0) noexcept
        : file_(file), function_(function), line_(line), column_(column)
    {
    }

    constexpr const char* file_name() const noexcept { return file_; }
    constexpr const char* function_name() const noexcept { return function_; }
    constexpr std::uint_least32_t line() const noexcept { return line_; }
    constexpr std::uint_least32_t column() const noexcept { return column_; }

    std::string to_string() const
    {
        if (line_ == 0)
            return "(unknown source location)";
        std::string r = file_;
        // Each piece is a colon and one number, and a value of 32 bits has at most 10 digits, so
        // 12 of these 16 bytes suffice.
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, ":%lu", static_cast<unsigned long>(line_));
        r += buffer;
        if (column_ != 0) {
            std::snprintf(buffer, sizeof buffer, ":%lu", static_cast<unsigned long>(column_));
            r += buffer;
        }
        if (*function_ != '\0') {
            r += " in function '";
            r += function_;
            r += '\'';
        }
        return r;
    }
};

} // namespace velto::system

// The location of the invocation, for error codes that record where they were set.
#define VELTO_CURRENT_LOCATION                                                                           \
    ::velto::system::source_location(__FILE__, __LINE__, static_cast<const char*>(__func__))

#endif // VELTO_SYSTEM_SOURCE_LOCATION_HPP
