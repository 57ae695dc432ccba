// A structured exception (or an expired time limit) caught by the monitor's guard, carried to
// execute as an ordinary C++ exception and reported there.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_SYSTEM_SIGNAL_EXCEPTION_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_SYSTEM_SIGNAL_EXCEPTION_HPP

#include <velto/prg_exec_monitor/execution_monitor.hpp>

#include <cstddef>
#include <cstdint>

namespace velto::detail {

class system_signal_exception {
public:
    explicit system_signal_exception(execution_monitor* monitor) noexcept : monitor(monitor) {}

    // Throws the execution_exception for what was caught, with the stack of the fault.
    [[noreturn]] void report() const;

    execution_monitor* monitor;
    std::uint32_t se_code = 0;
    // The data address of an access violation; 0 when unknown.
    std::uintptr_t fault_address = 0;
    bool is_read = false;
    bool timed_out = false;
    // The stack at the fault, innermost first, taken before anything unwound.
    std::size_t frame_count = 0;
    const void* frames[128];

private:
    [[noreturn]] void report_what_was_caught() const;
};

} // namespace velto::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_SYSTEM_SIGNAL_EXCEPTION_HPP
