// Formats a report and throws it as an execution_exception.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_REPORT_ERROR_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_REPORT_ERROR_HPP

#include <velto/exception/exception.hpp>
#include <velto/prg_exec_monitor/execution_exception.hpp>

#include <cstddef>
#include <cstdio>

namespace velto::detail {

// Throws execution_exception(code, message, location): the message formatted by printf rules and cut
// to 4094 characters, the location taken from source's recorded throw location (none without a
// source). The exception owns its message.
[[noreturn]] void report_error(execution_exception::error_code code, const velto::exception* source,
                               const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 3, 4)));

[[noreturn]] void report_error(execution_exception::error_code code, const char* format, ...)
    __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)));

// Reports the exception being handled (one that escaped the monitored function) by its type, with
// the stack recorded at its throw, which can be read only while it is the one handled.
[[noreturn]] void report_escaped_exception();

// Gives a report the stack of its failure (count frames, innermost first). It keeps none when that
// cannot be allocated: the report matters more than its stack.
void attach_stack(execution_exception& report, const void* const* frames, std::size_t count) noexcept;

} // namespace velto::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_REPORT_ERROR_HPP
