#include "stack_guard.hpp"

#include <windows.h>

#include <cstdint>

namespace velto::detail {

namespace {

// Pages of x86 and x86_64 Windows.
constexpr std::uintptr_t page = 4096;

// Room for the handlers of an overflow below the guard: the exception dispatch and the unwind to the
// monitor's guard each keep a full register context on the stack (about 6 KiB on x86_64).
constexpr std::uintptr_t room = 16 * 1024;

// The thread block through its self pointer (NtCurrentTeb reads the same field, but GCC 12 takes its
// segment-relative read for an access out of bounds), and its DeallocationStack field: the bottom of
// the stack's allocation.
NT_TIB* thread_block() noexcept
{
    NT_TIB* tib;
#if defined(_WIN64)
    __asm__("movq %%gs:0x30, %0" : "=r"(tib));
#else
    __asm__("movl %%fs:0x18, %0" : "=r"(tib));
#endif
    return tib;
}

char* stack_bottom(NT_TIB* tib) noexcept
{
#if defined(_WIN64)
    constexpr std::size_t deallocation_stack = 0x1478;
#else
    constexpr std::size_t deallocation_stack = 0xE0C;
#endif
    return *reinterpret_cast<char**>(reinterpret_cast<char*>(tib) + deallocation_stack);
}

// Whether the running stack fills a reservation of its own, from the thread block's deallocation
// stack to its stack base, as a thread's stack does. A stack that a context or a coroutine runs on
// may be any memory: an array in the program's image, a heap block, part of a larger reservation.
// The pages around such a stack are someone else's, and even a page inside it becomes someone
// else's memory, guard and all, once its owner frees or reuses it: its guard is its owner's to set.
bool is_own_reservation(NT_TIB* tib, char* bottom, char* sp) noexcept
{
    char* base = static_cast<char*>(tib->StackBase);
    if (bottom == nullptr || !(bottom < sp && sp < base))
        return false;
    MEMORY_BASIC_INFORMATION running;
    MEMORY_BASIC_INFORMATION top;
    MEMORY_BASIC_INFORMATION above;
    if (VirtualQuery(sp, &running, sizeof running) == 0 || VirtualQuery(base - 1, &top, sizeof top) == 0)
        return false;
    if (running.AllocationBase != bottom || top.AllocationBase != bottom)
        return false;
    // The reservation ends at the stack base: past it lies free space or another allocation.
    return VirtualQuery(base, &above, sizeof above) == 0 || above.State == MEM_FREE ||
           above.AllocationBase != bottom;
}

} // namespace

void ensure_stack_guard() noexcept
{
    NT_TIB* tib = thread_block();
    char* bottom = stack_bottom(tib);
    // Below the limit lie the guard, the room and the bottom page that is never usable.
    if (static_cast<char*>(tib->StackLimit) >= bottom + page + room + page)
        return;

    volatile char here = 0;
    auto* sp = const_cast<char*>(&here);
    if (!is_own_reservation(tib, bottom, sp))
        return;

    // The lowest page of the stack that holds stack: below it the stack is only reserved (Windows)
    // or committed without access (Wine).
    MEMORY_BASIC_INFORMATION info;
    char* low = bottom;
    for (;;) {
        if (low >= sp || VirtualQuery(low, &info, sizeof info) == 0)
            return;
        if (info.State == MEM_COMMIT && (info.Protect & PAGE_NOACCESS) == 0)
            break;
        low = static_cast<char*>(info.BaseAddress) + info.RegionSize;
    }
    // The system keeps for the handlers the thread's stack guarantee (asking with 0 only reads it),
    // when that is more.
    ULONG guarantee = 0;
    SetThreadStackGuarantee(&guarantee);
    char* guard = low + (guarantee > room ? (guarantee + page - 1) / page * page : room);
    // This frame and its callers stay clear of the guard and of the room of its handlers.
    if (sp < guard + page + room)
        return;
    DWORD old;
    if (VirtualProtect(guard, page, PAGE_READWRITE | PAGE_GUARD, &old))
        tib->StackLimit = guard + page;
}

} // namespace velto::detail
