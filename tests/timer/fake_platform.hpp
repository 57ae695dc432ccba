// Fakes of the performance counter and the process times, patched into the timer DLL's import table
// so that a test chooses every sample the library takes.
#ifndef VELTO_TESTS_TIMER_FAKE_PLATFORM_HPP
#define VELTO_TESTS_TIMER_FAKE_PLATFORM_HPP

#include <tests/support/import_patch.hpp>

#include <windows.h>

#include <cstdint>

namespace timer_test {

// The DLL under test; the same tests run against both variants.
inline HMODULE timer_module()
{
    return GetModuleHandleA(VELTO_TIMER_DLL);
}

struct platform_state {
    bool counter_ok = true;
    std::int64_t counter = 0;
    bool times_ok = true;
    std::int64_t user_units = 0;    // 100 ns units
    std::int64_t kernel_units = 0;  // 100 ns units
    bool frequency_ok = true;
    std::int64_t frequency = 0;
};

inline platform_state state;

inline BOOL WINAPI fake_query_counter(LARGE_INTEGER* count)
{
    if (!state.counter_ok)
        return FALSE;
    count->QuadPart = state.counter;
    return TRUE;
}

inline BOOL WINAPI fake_query_frequency(LARGE_INTEGER* frequency)
{
    if (!state.frequency_ok)
        return FALSE;
    frequency->QuadPart = state.frequency;
    return TRUE;
}

inline FILETIME to_filetime(std::int64_t units)
{
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(units));
    t.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(units) >> 32);
    return t;
}

inline BOOL WINAPI fake_process_times(HANDLE, FILETIME* creation, FILETIME* exit, FILETIME* kernel, FILETIME* user)
{
    if (!state.times_ok)
        return FALSE;
    *creation = to_filetime(0);
    *exit = to_filetime(0);
    *kernel = to_filetime(state.kernel_units);
    *user = to_filetime(state.user_units);
    return TRUE;
}

// Fakes the counter and the process times for its lifetime, starting from a clean state.
class fake_counter_and_times {
public:
    fake_counter_and_times()
        : counter_(timer_module(), "kernel32.dll", "QueryPerformanceCounter", &fake_query_counter),
          times_(timer_module(), "kernel32.dll", "GetProcessTimes", &fake_process_times)
    {
        state = platform_state{};
    }

private:
    velto::test::import_patch counter_;
    velto::test::import_patch times_;
};

} // namespace timer_test

#endif // VELTO_TESTS_TIMER_FAKE_PLATFORM_HPP
