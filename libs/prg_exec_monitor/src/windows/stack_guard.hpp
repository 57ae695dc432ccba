// The guard page of the thread's stack, which turns running out of stack into a stack-overflow
// exception. The system reports the overflow when the guard, moving down as the stack grows, comes
// near the bottom, and lets the handlers run in the room left below it. Reporting an overflow uses
// the guard up, and a guard that sits at the very bottom (as on a fresh Wine thread) leaves the
// handlers less room than dispatching the exception and unwinding to the monitor take: either way the
// overflow would end the process instead.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_STACK_GUARD_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_STACK_GUARD_HPP

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace velto::detail {

// Pages of x86 and x86_64 Windows.
constexpr std::uintptr_t stack_page = 4096;

// Room for the handlers of an overflow below the guard: the exception dispatch and the unwind to the
// monitor's guard each keep a full register context on the stack (about 6 KiB on x86_64).
constexpr std::uintptr_t stack_overflow_room = 16 * 1024;

// The thread block through its self pointer (NtCurrentTeb reads the same field, but GCC 12 takes its
// segment-relative read for an access out of bounds).
inline NT_TIB* thread_block() noexcept
{
    NT_TIB* tib;
#if defined(_WIN64)
    __asm__("movq %%gs:0x30, %0" : "=r"(tib));
#else
    __asm__("movl %%fs:0x18, %0" : "=r"(tib));
#endif
    return tib;
}

// The thread block's DeallocationStack field: the bottom of the stack's allocation.
inline char* stack_bottom(NT_TIB* tib) noexcept
{
#if defined(_WIN64)
    constexpr std::size_t deallocation_stack = 0x1478;
#else
    constexpr std::size_t deallocation_stack = 0xE0C;
#endif
    return *reinterpret_cast<char**>(reinterpret_cast<char*>(tib) + deallocation_stack);
}

// Puts a guard page above the room the handlers need when the stack limit lies too low for one to be
// there. Touches nothing unless the running stack fills a reservation of its own, as a thread's
// stack does (not so a context's or a coroutine's stack, which may be any memory), and nothing when
// the stack pointer is too close to the bottom.
void arm_stack_guard(NT_TIB* tib, char* bottom) noexcept;

// arm_stack_guard when the thread block's stack limit shows that no guard is there; a read of the
// thread block when one is, as on every monitored call but the first of a thread.
inline void ensure_stack_guard() noexcept
{
    NT_TIB* tib = thread_block();
    char* bottom = stack_bottom(tib);
    // Below the limit lie the guard, the room and the bottom page that is never usable.
    if (static_cast<char*>(tib->StackLimit) < bottom + stack_page + stack_overflow_room + stack_page)
        arm_stack_guard(tib, bottom);
}

} // namespace velto::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_STACK_GUARD_HPP
