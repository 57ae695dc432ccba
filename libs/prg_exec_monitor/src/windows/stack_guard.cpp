#include "stack_guard.hpp"

#include <windows.h>

#include <cstdint>

namespace velto::detail {

namespace {

// The thread block through its self pointer (NtCurrentTeb reads the same field, but GCC 12 takes its
// segment-relative read for an access out of bounds).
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

} // namespace

void rearm_stack_guard() noexcept
{
    volatile char here = 0;
    auto* sp = const_cast<char*>(&here);
    NT_TIB* tib = thread_block();
    MEMORY_BASIC_INFORMATION info;
    MEMORY_BASIC_INFORMATION described;
    if (VirtualQuery(sp, &info, sizeof info) == 0 ||
        VirtualQuery(static_cast<char*>(tib->StackBase) - 1, &described, sizeof described) == 0 ||
        info.AllocationBase != described.AllocationBase)
        return;
    auto* allocation = static_cast<char*>(info.AllocationBase);

    // The lowest page of the stack's allocation that holds usable stack: below it the stack is only
    // reserved (Windows) or committed without access (Wine).
    char* low = allocation;
    for (;;) {
        if (VirtualQuery(low, &info, sizeof info) == 0 || low >= sp)
            return;
        if (info.State == MEM_COMMIT && (info.Protect & PAGE_NOACCESS) == 0)
            break;
        low = static_cast<char*>(info.BaseAddress) + info.RegionSize;
    }
    if (info.Protect & PAGE_GUARD)
        return;

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const std::uintptr_t page = system.dwPageSize;
    // The guarantee the thread asked for with SetThreadStackGuarantee (asking with 0 only reads it) is
    // what the system makes available beyond the guard for the handlers of an overflow.
    ULONG guarantee = 0;
    SetThreadStackGuarantee(&guarantee);
    const std::uintptr_t guard = page + (guarantee + page - 1) / page * page;
    // The handlers of the next overflow run below the fault, so the guard must leave this frame room.
    if (static_cast<std::uintptr_t>(sp - low) < guard + 4 * page)
        return;
    DWORD old;
    if (VirtualProtect(low, guard, PAGE_READWRITE | PAGE_GUARD, &old))
        tib->StackLimit = low + guard;
}

} // namespace velto::detail
