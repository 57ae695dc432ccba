// velto::debug: debugging aids for programs under test: is a debugger attached, stop in it, and start
// the system's just-in-time debugger on the running process.
#ifndef VELTO_PRG_EXEC_MONITOR_DEBUG_HPP
#define VELTO_PRG_EXEC_MONITOR_DEBUG_HPP

#include <velto/prg_exec_monitor/basic_cstring.hpp>
#include <velto/prg_exec_monitor/config.hpp>
#include <velto/prg_exec_monitor/function.hpp>

#include <string>

namespace velto::debug {

// What a debugger starter would be given (set_debugger has no effect on Windows).
struct dbg_startup_info {
    long pid = 0;
    bool break_or_continue = false;
    unit_test::const_string binary_path;
    unit_test::const_string display;
    unit_test::const_string init_done_lock;
};

// True when a debugger is attached to this process.
VELTO_PRG_EXEC_MONITOR_DECL bool under_debugger();

// Stops in the debugger. Without one, the system is asked to start its just-in-time debugger; if
// none comes, the call returns.
VELTO_PRG_EXEC_MONITOR_DECL void debugger_break();

// Starts the just-in-time debugger registered as the "Debugger" value of
// HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug on this process and waits until it has
// attached (or has exited without attaching). The value is a command line in which two integer
// conversions (such as %ld) receive the process identifier and the handle of an event the debugger
// signals once attached; any other conversion, or a command line of 200 characters or more, is
// refused. Returns true when the debugger attached; then, with break_or_continue, stops in it.
// Returns false when a debugger is present already.
VELTO_PRG_EXEC_MONITOR_DECL bool attach_debugger(bool break_or_continue = true);

// Choosing a debugger is not supported on Windows: returns the empty string.
VELTO_PRG_EXEC_MONITOR_DECL std::string set_debugger(unit_test::const_string debugger_id,
                                                     function<void(dbg_startup_info const&)> starter =
                                                         function<void(dbg_startup_info const&)>());

// Leak detection and allocation breakpoints are not supported by this run-time: these do nothing.
VELTO_PRG_EXEC_MONITOR_DECL void detect_memory_leaks(bool on_off,
                                                     unit_test::const_string report_file = unit_test::const_string());
VELTO_PRG_EXEC_MONITOR_DECL void break_memory_alloc(long allocation_number);

} // namespace velto::debug

#endif // VELTO_PRG_EXEC_MONITOR_DEBUG_HPP
