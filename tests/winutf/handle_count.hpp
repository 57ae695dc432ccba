// Test support: the number of handles this process holds. GetProcessHandleCount would be the obvious
// call, but Wine answers it with 0 whatever is open; the system-wide handle table hung now and then
// under Wine's 32-bit layer when several processes asked at once. So the count probes the handle
// values themselves: both Windows and Wine hand out the lowest free multiple of 4, and a process of a
// few dozen handles stays far below the bound.
#ifndef VELTO_TESTS_WINUTF_HANDLE_COUNT_HPP
#define VELTO_TESTS_WINUTF_HANDLE_COUNT_HPP

#include <windows.h>

#include <cstdint>

namespace velto::test {

inline long process_handle_count()
{
    long count = 0;
    DWORD flags;
    for (std::uintptr_t value = 4; value < 0x10000; value += 4)
        count += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != 0;
    return count;
}

} // namespace velto::test

#endif // VELTO_TESTS_WINUTF_HANDLE_COUNT_HPP
