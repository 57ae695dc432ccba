#include "../sample.hpp"

#include <windows.h>

#include <cstdint>

namespace velto::timer::detail {
namespace {

constexpr std::int64_t nanoseconds_per_second = 1000000000;

// Counts per second of the performance counter, or 0 when there is no usable counter.
std::int64_t counter_frequency() noexcept
{
    // The frequency is fixed at boot, so it is read once; the static's initialisation is thread-safe,
    // concurrent first callers wait for the first.
    static const std::int64_t frequency = [] {
        LARGE_INTEGER f;
        return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? static_cast<std::int64_t>(f.QuadPart) : 0;
    }();
    return frequency;
}

nanosecond_type wall_now() noexcept
{
    const std::int64_t frequency = counter_frequency();
    LARGE_INTEGER count;
    // -1 marks a wall time that cannot be read, as for the process times; it also keeps a zero
    // frequency out of the division.
    if (frequency == 0 || !QueryPerformanceCounter(&count))
        return -1;
    const std::int64_t c = count.QuadPart;
    // Whole seconds and the remainder apart: c * 10^9 would overflow after a few weeks of uptime at
    // a 10 MHz counter, the remainder's product stays in range for frequencies below 9.2 GHz.
    return (c / frequency) * nanoseconds_per_second + ((c % frequency) * nanoseconds_per_second) / frequency;
}

// A FILETIME holds a count of 100 ns units.
nanosecond_type to_nanoseconds(const FILETIME& t) noexcept
{
    const std::uint64_t units = (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<nanosecond_type>(units) * 100;
}

} // namespace

cpu_times sample() noexcept
{
    cpu_times times{wall_now(), -1, -1};
    FILETIME creation, exit, kernel, user;
    if (GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) {
        times.user = to_nanoseconds(user);
        times.system = to_nanoseconds(kernel);
    }
    return times;
}

} // namespace velto::timer::detail
