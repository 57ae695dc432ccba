#include "stack_guard.hpp"

#include <windows.h>

#include <cstdint>

namespace velto::detail {

namespace {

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

void arm_stack_guard(NT_TIB* tib, char* bottom) noexcept
{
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
    std::uintptr_t kept = stack_overflow_room;
    if (guarantee > kept)
        kept = (guarantee + stack_page - 1) / stack_page * stack_page;
    char* guard = low + kept;
    // This frame and its callers stay clear of the guard and of the room of its handlers.
    if (sp < guard + stack_page + stack_overflow_room)
        return;
    DWORD old;
    if (VirtualProtect(guard, stack_page, PAGE_READWRITE | PAGE_GUARD, &old))
        tib->StackLimit = guard + stack_page;
}

} // namespace velto::detail
