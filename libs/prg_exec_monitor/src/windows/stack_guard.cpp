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
    MEMORY_BASIC_INFORMATION info;
    MEMORY_BASIC_INFORMATION described;
    if (VirtualQuery(sp, &info, sizeof info) == 0 ||
        VirtualQuery(static_cast<char*>(tib->StackBase) - 1, &described, sizeof described) == 0 ||
        info.AllocationBase != described.AllocationBase)
        return;

    // The lowest page of the stack's allocation that holds stack: below it the stack is only reserved
    // (Windows) or committed without access (Wine).
    char* low = static_cast<char*>(info.AllocationBase);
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
