// velto::system_error: a failed run-time call, named by its expression, with the errno value it left.
// The execution monitor reports it; it is not the error-code exception velto::system::system_error.
#ifndef VELTO_PRG_EXEC_MONITOR_SYSTEM_ERROR_HPP
#define VELTO_PRG_EXEC_MONITOR_SYSTEM_ERROR_HPP

#include <cerrno>

namespace velto {

struct system_error {
    // failed_expression must outlive the exception (a literal, typically).
    explicit system_error(char const* failed_expression, long error_number = errno) noexcept
        : error_number(error_number), failed_expression(failed_expression)
    {
    }

    long error_number;
    char const* failed_expression;
};

} // namespace velto

#endif // VELTO_PRG_EXEC_MONITOR_SYSTEM_ERROR_HPP
