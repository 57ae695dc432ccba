/*
 * Defines execution_exception and its location. The constructors replace a missing file name, a
 * missing function name or an empty message with fixed texts. Copy and move are the defaults, and
 * stack() gives the recorded addresses or an empty list.
 */
#include <velto/prg_exec_monitor/execution_exception.hpp>

namespace velto {

using location = execution_exception::location;

// A null file name becomes "unknown location" and a null function name the empty string, so
// neither field is ever null.
location::location(char const* file_name, std::size_t line_number, char const* function_name)
    : file_name(file_name ? file_name : "unknown location"), line_number(line_number),
      function_name(function_name ? function_name : "")
{
}

// The const_string file name is taken as it is; only the function name gets the null check.
location::location(unit_test::const_string file_name, std::size_t line_number, char const* function_name)
    : file_name(file_name), line_number(line_number), function_name(function_name ? function_name : "")
{
}

location::location(const location& other) noexcept = default;
location::location(location&& other) noexcept = default;
location& location::operator=(const location& other) noexcept = default;
location& location::operator=(location&& other) noexcept = default;

execution_exception::execution_exception(error_code code, unit_test::const_string message, const location& where)
    : code_(code), message_(message.empty() ? unit_test::const_string("uncaught exception, system error or abort requested")
                                            : message),
      where_(where)
{
}

execution_exception::execution_exception(const execution_exception& other) noexcept = default;
execution_exception::execution_exception(execution_exception&& other) noexcept = default;
execution_exception& execution_exception::operator=(const execution_exception& other) noexcept = default;
execution_exception& execution_exception::operator=(execution_exception&& other) noexcept = default;
execution_exception::~execution_exception() = default;

const std::vector<const void*>& execution_exception::stack() const noexcept
{
    // A function-local static empty vector gives a reference that stays valid after the call when
    // no stack was recorded.
    static const std::vector<const void*> none;
    return stack_ ? *stack_ : none;
}

} // namespace velto
