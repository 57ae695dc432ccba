// system_clock and steady_clock over GetSystemTimeAsFileTime and the performance counter.
// Compiled into the clocks library.
#ifndef VELTO_CHRONO_DETAIL_INLINED_WIN_CHRONO_HPP
#define VELTO_CHRONO_DETAIL_INLINED_WIN_CHRONO_HPP

#include <velto/chrono/system_clocks.hpp>
#include <velto/detail/check.hpp>
#include <velto/system/detail/windows.hpp>
#include <velto/system/system_error.hpp>
#include <velto/throw_exception.hpp>

// The tick scaling below is defined in double precision: x87 intermediates (64-bit significands) would
// truncate a product that rounds up to a whole number in double, one nanosecond short.
#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "the clocks need -msse2 -mfpmath=sse on i686"
#endif // defined(__i386__) && !defined(__SSE2_MATH__)

namespace velto::chrono {

namespace detail {

// File times count 100 ns units since 1601-01-01; this many of them lie before 1970-01-01.
constexpr long long filetime_epoch_offset = 116444736000000000LL;
constexpr double nanosecs_per_sec = 1000000000.0;

inline long long filetime_to_ll(const FILETIME& ft) noexcept
{
    return static_cast<long long>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) |
                                  ft.dwLowDateTime);
}

// The counter's frequency on Windows 10 and later and under Wine: a tick is exactly 100 ns, and the
// conversion is an integer multiplication. It stays exact where the double product would round
// (counts past 2^53 ns, about 104 days of uptime) and overflows only after 292 years.
constexpr long long hundred_ns_frequency = 10000000;

// The counter's scale, read afresh on every call: no cached state, so nothing to initialise or guard.
// Compiled into the clocks even in the debug build, which inlines little else. At 10 MHz no double is
// computed: on i686 the division and the conversions through the x87 unit cost a third of the
// counter read itself, and on x86_64 a double kept across the counter read costs a register save.
struct counter_scale {
    bool read; // whether QueryPerformanceFrequency succeeded
    long long frequency;

    [[gnu::always_inline]] double nanosecs_per_tic() const noexcept
    {
        return read ? nanosecs_per_sec / static_cast<double>(frequency) : 0.0;
    }

    [[gnu::always_inline]] bool valid() const noexcept
    {
        return (read && frequency == hundred_ns_frequency) || nanosecs_per_tic() > 0.0;
    }

    [[gnu::always_inline]] long long to_nanosecs(long long tics) const noexcept
    {
        if (frequency == hundred_ns_frequency)
            return tics * 100;
        return static_cast<long long>(nanosecs_per_tic() * static_cast<double>(tics));
    }
};

[[gnu::always_inline]] inline counter_scale get_counter_scale() noexcept
{
    LARGE_INTEGER freq;
    if (!QueryPerformanceFrequency(&freq))
        return {false, 0};
    return {true, freq.QuadPart};
}

inline void clear_unless_throw_request(system::error_code& ec) noexcept
{
    if (!system::is_throw_request(ec))
        ec.clear();
}

// The error_code& convention: throw when asked to, else store the error.
inline void report(system::error_code& ec, int value, const char* prefix)
{
    if (system::is_throw_request(ec))
        velto::throw_wrapped(system::system_error(value, system::system_category(), prefix));
    ec.assign(value, system::system_category());
}

} // namespace detail

steady_clock::time_point steady_clock::now() noexcept
{
    const detail::counter_scale scale = detail::get_counter_scale();
    if (!scale.valid()) {
        VELTO_CHECK_AT(0 && "Velto::Chrono - get_nanosecs_per_tic Internal Error",
                       "velto/chrono/detail/inlined/win/chrono", 45);
        return time_point();
    }
    // A counter read can fail transiently; three retries before giving up.
    LARGE_INTEGER pcount;
    unsigned attempts = 1;
    while (!QueryPerformanceCounter(&pcount)) {
        if (++attempts > 4) {
            VELTO_CHECK_AT(0 && "Velto::Chrono - QueryPerformanceCounter Internal Error",
                           "velto/chrono/detail/inlined/win/chrono", 53);
            return time_point();
        }
    }
    return time_point(duration(scale.to_nanosecs(pcount.QuadPart)));
}

steady_clock::time_point steady_clock::now(system::error_code& ec)
{
    const detail::counter_scale scale = detail::get_counter_scale();
    LARGE_INTEGER pcount;
    if (scale.valid() && QueryPerformanceCounter(&pcount)) {
        detail::clear_unless_throw_request(ec);
        return time_point(duration(scale.to_nanosecs(pcount.QuadPart)));
    }
    int value = scale.valid() ? static_cast<int>(GetLastError()) : ERROR_NOT_SUPPORTED;
    detail::report(ec, value, "chrono::steady_clock");
    return time_point();
}

system_clock::time_point system_clock::now() noexcept
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return time_point(duration(detail::filetime_to_ll(ft) - detail::filetime_epoch_offset));
}

system_clock::time_point system_clock::now(system::error_code& ec)
{
    detail::clear_unless_throw_request(ec);
    return now();
}

long long system_clock::to_time_t(const time_point& t) noexcept
{
    return t.time_since_epoch().count() / 10000000;
}

system_clock::time_point system_clock::from_time_t(long long t) noexcept
{
    return time_point(duration(t * 10000000));
}

} // namespace velto::chrono

#endif // VELTO_CHRONO_DETAIL_INLINED_WIN_CHRONO_HPP
