// Whether a debugger is attached, as IsDebuggerPresent reports it: compiled into execute, which asks
// on every call.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_DEBUGGER_PRESENCE_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_DEBUGGER_PRESENCE_HPP

#include <windows.h>

namespace velto::detail {

// Looked up while the library loads, before any caller can run; null when it cannot be found.
extern BOOL(WINAPI* is_debugger_present)();

inline bool debugger_present() noexcept
{
    return is_debugger_present != nullptr && is_debugger_present() != FALSE;
}

} // namespace velto::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_DEBUGGER_PRESENCE_HPP
