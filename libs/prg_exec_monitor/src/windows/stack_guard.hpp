// The guard page at the end of the thread's stack. Reporting a stack overflow uses it up: the system
// turns the guard into ordinary stack to run the handlers, and a second overflow would then run into
// the end of the stack and end the process.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_STACK_GUARD_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_STACK_GUARD_HPP

namespace velto::detail {

// Puts the guard back below the lowest committed page of the running stack, once the stack has been
// unwound from the overflow. Does nothing when the guard is in place, when the running stack is not
// the one the thread block describes, or when the stack pointer is too close to where the guard goes.
void rearm_stack_guard() noexcept;

} // namespace velto::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_STACK_GUARD_HPP
