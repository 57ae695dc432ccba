// velto::execution_exception: the one report of the execution monitor. Every way a monitored call can
// fail (an escaping exception, a structured exception, an invalid-parameter report, a time-out) leaves
// execution_monitor::execute as one of these, with a code, a message and a source location.
#ifndef VELTO_PRG_EXEC_MONITOR_EXECUTION_EXCEPTION_HPP
#define VELTO_PRG_EXEC_MONITOR_EXECUTION_EXCEPTION_HPP

#include <velto/prg_exec_monitor/basic_cstring.hpp>
#include <velto/prg_exec_monitor/config.hpp>
#include <velto/prg_exec_monitor/shared_ptr.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace velto {

namespace detail {
struct execution_exception_access;
} // namespace detail

class execution_exception {
public:
    enum error_code {
        user_error = 200,               // an invalid parameter detected by the C run-time library
        uncaught_exception_error = 205, // an exception escaped the monitored function
        os_error = 210,                 // a non-fatal structured exception
        timeout_error = 215,            // the time limit expired
        os_fatal_error = 225            // a fatal structured exception
    };

    // Where the failure was raised. The views point at the strings they were made from.
    struct location {
        // A null file gives "unknown location", a null function the empty string.
        VELTO_PRG_EXEC_MONITOR_DECL location(char const* file_name = nullptr, std::size_t line_number = 0,
                                             char const* function_name = nullptr);
        // The file view is used as given; a null function gives the empty string.
        VELTO_PRG_EXEC_MONITOR_DECL location(unit_test::const_string file_name, std::size_t line_number = 0,
                                             char const* function_name = nullptr);
        VELTO_PRG_EXEC_MONITOR_DECL location(const location& other) noexcept;
        VELTO_PRG_EXEC_MONITOR_DECL location(location&& other) noexcept;
        VELTO_PRG_EXEC_MONITOR_DECL location& operator=(const location& other) noexcept;
        VELTO_PRG_EXEC_MONITOR_DECL location& operator=(location&& other) noexcept;

        unit_test::const_string file_name;
        std::size_t line_number;
        unit_test::const_string function_name;
    };

    // An empty message becomes "uncaught exception, system error or abort requested". The message view
    // is kept as given: its text must outlive the exception.
    VELTO_PRG_EXEC_MONITOR_DECL execution_exception(error_code code, unit_test::const_string message,
                                                    const location& where);
    VELTO_PRG_EXEC_MONITOR_DECL execution_exception(const execution_exception& other) noexcept;
    VELTO_PRG_EXEC_MONITOR_DECL execution_exception(execution_exception&& other) noexcept;
    VELTO_PRG_EXEC_MONITOR_DECL execution_exception& operator=(const execution_exception& other) noexcept;
    VELTO_PRG_EXEC_MONITOR_DECL execution_exception& operator=(execution_exception&& other) noexcept;
    VELTO_PRG_EXEC_MONITOR_DECL ~execution_exception();

    error_code code() const noexcept { return code_; }
    unit_test::const_string what() const noexcept { return message_; }
    const location& where() const noexcept { return where_; }

    // The stack of the failure, innermost first, as code addresses: for a structured exception the
    // frames where it happened (taken before anything unwound; for a fault inside a coroutine the
    // coroutine's frames, then those of the code that resumed it); for an exception that escaped the
    // monitored function the frames recorded at its throw. Empty for other failures, and when the
    // program does not link the stack-trace libraries that take them (velto_stacktrace_dump, and
    // velto_stacktrace_from_exception for throws). velto::stacktrace::trace prints them.
    VELTO_PRG_EXEC_MONITOR_DECL const std::vector<const void*>& stack() const noexcept;

private:
    friend struct detail::execution_exception_access;

    error_code code_;
    unit_test::const_string message_;
    location where_;
    // The text of a report the monitor formatted, shared by the copies of this exception so that each
    // report keeps its own message whatever other threads report meanwhile. Null when the thrower
    // supplied the message.
    shared_ptr<const std::string> text_;
    // The frames of stack(), shared by the copies; null when there are none.
    shared_ptr<const std::vector<const void*>> stack_;
};

} // namespace velto

#endif // VELTO_PRG_EXEC_MONITOR_EXECUTION_EXCEPTION_HPP
