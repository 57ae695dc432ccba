// The guard page of the thread's stack, which turns running out of stack into a stack-overflow
// exception. The system reports the overflow when the guard, moving down as the stack grows, comes
// near the bottom, and lets the handlers run in the room left below it. Reporting an overflow uses
// the guard up, and a guard that sits at the very bottom (as on a fresh Wine thread) leaves the
// handlers less room than dispatching the exception and unwinding to the monitor take: either way the
// overflow would end the process instead.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_STACK_GUARD_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_STACK_GUARD_HPP

namespace velto::detail {

// Puts a guard page above the room the handlers need when the thread block's stack limit shows that
// no guard is there (a read of the thread block when one is). Touches nothing unless the running
// stack fills a reservation of its own, as a thread's stack does (not so a context's or a
// coroutine's stack, which may be any memory), and nothing when the stack pointer is too close to
// the bottom.
void ensure_stack_guard() noexcept;

} // namespace velto::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_STACK_GUARD_HPP
