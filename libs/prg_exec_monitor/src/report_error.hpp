// Formats a report and throws it as an execution_exception.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_REPORT_ERROR_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_REPORT_ERROR_HPP

#include <velto/exception/exception.hpp>
#include <velto/prg_exec_monitor/execution_exception.hpp>

#include <cstdio>

namespace velto::detail {

// Throws execution_exception(code, message, location): the message formatted by printf rules and cut
// to 4094 characters, the location taken from source's recorded throw location (none without a
// source). The exception owns its message.
[[noreturn]] void report_error(execution_exception::error_code code, const velto::exception* source,
                               const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 3, 4)));

[[noreturn]] void report_error(execution_exception::error_code code, const char* format, ...)
    __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)));

} // namespace velto::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_REPORT_ERROR_HPP
