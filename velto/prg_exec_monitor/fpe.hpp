// velto::fpe: switches hardware floating-point exceptions (traps) on and off for the calling thread.
// The bits are those of the run-time's floating-point control word; a set bit there masks the
// exception, these functions speak of enabled exceptions instead.
#ifndef VELTO_PRG_EXEC_MONITOR_FPE_HPP
#define VELTO_PRG_EXEC_MONITOR_FPE_HPP

#include <velto/prg_exec_monitor/config.hpp>

namespace velto::fpe {

constexpr unsigned inexact = 0x1;
constexpr unsigned underflow = 0x2;
constexpr unsigned overflow = 0x4;
constexpr unsigned divide_by_zero = 0x8;
constexpr unsigned invalid_operation = 0x10;
constexpr unsigned denormal = 0x80000;
constexpr unsigned all = 0x8001F;
// Returned when the control word could not be read or written; never a valid set of exceptions.
constexpr unsigned failed = 0x80020;

// Enables the exceptions in mask; returns the exceptions that were enabled before, or failed.
VELTO_PRG_EXEC_MONITOR_DECL unsigned enable(unsigned mask);
// Disables the exceptions in mask; returns the exceptions that were enabled before, or failed.
VELTO_PRG_EXEC_MONITOR_DECL unsigned disable(unsigned mask);

} // namespace velto::fpe

#endif // VELTO_PRG_EXEC_MONITOR_FPE_HPP
