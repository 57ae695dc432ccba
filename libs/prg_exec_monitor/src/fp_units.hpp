// Direct reads and writes of the floating-point units, for the monitor's guard around every call:
// the run-time's control-word functions cost tens of nanoseconds each.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_FP_UNITS_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_FP_UNITS_HPP

namespace velto::fpe::detail {

// True when every exception is masked in the x87 unit and in the SSE unit, so that the control
// word reads as nothing enabled whichever unit the run-time reports.
bool nothing_enabled() noexcept;

// Clears the exception flags of both units, as _clearfp does (the x87 one without waiting, so that a
// pending exception is dropped instead of raised).
void clear_flags() noexcept;

} // namespace velto::fpe::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_FP_UNITS_HPP
