// The process clocks over the C run-time's clock() and GetProcessTimes. Compiled into the clocks
// library.
#ifndef VELTO_CHRONO_DETAIL_INLINED_WIN_PROCESS_CPU_CLOCKS_HPP
#define VELTO_CHRONO_DETAIL_INLINED_WIN_PROCESS_CPU_CLOCKS_HPP

#include <velto/chrono/detail/inlined/win/chrono.hpp>
#include <velto/chrono/process_cpu_clocks.hpp>

#include <cerrno>
#include <ctime>

namespace velto::chrono {

namespace detail {

// clock() counts milliseconds (CLOCKS_PER_SEC is 1000).
constexpr long long nanosecs_per_clock_tick = 1000000;

// Holds one GetProcessTimes snapshot. The call fills creation and exit too, but nothing here reads
// them. kernel and user are CPU durations in 100 ns units, so multiplying by 100 gives
// nanoseconds: a user FILETIME of 15,625,000 becomes 1,562,500,000 ns (1.5625 s).
struct process_filetimes {
    FILETIME creation, exit, kernel, user;

    bool read() noexcept { return GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user); }
    long long user_ns() const noexcept { return filetime_to_ll(user) * 100; }
    long long kernel_ns() const noexcept { return filetime_to_ll(kernel) * 100; }
};

// One of the process times for the user and system clocks: the form without a code reports a failure
// at its documented line and yields 0; the error_code& form follows the usual convention.
template <class Duration>
Duration process_time(long long (process_filetimes::*part)() const noexcept,
                      [[maybe_unused]] unsigned check_line) noexcept
{
    // part selects user_ns or kernel_ns, so the user clock and the system clock share one
    // read-and-check path. On failure the reading is a zero Duration.
    process_filetimes t;
    if (!t.read()) {
        VELTO_CHECK_AT(0 && "Velto::Chrono - Internal Error",
                       "velto/chrono/detail/inlined/win/process_cpu_clocks", check_line);
        return Duration();
    }
    return Duration((t.*part)());
}

// On failure, report either throws (when ec is the throw request) or stores GetLastError's code,
// and a zero duration is returned. On success ec is cleared, except that a throw request is left
// as it is.
template <class Duration>
Duration process_time(long long (process_filetimes::*part)() const noexcept, system::error_code& ec,
                      const char* prefix)
{
    process_filetimes t;
    if (!t.read()) {
        report(ec, static_cast<int>(GetLastError()), prefix);
        return Duration();
    }
    clear_unless_throw_request(ec);
    return Duration((t.*part)());
}

} // namespace detail

process_real_cpu_clock::time_point process_real_cpu_clock::now() noexcept
{
    std::clock_t c = std::clock();
    // An unavailable clock is reported, and then yields -1 ms like any other reading.
    if (c == static_cast<std::clock_t>(-1))
        VELTO_CHECK_AT(0 && "Velto::Chrono - Internal Error",
                       "velto/chrono/detail/inlined/win/process_cpu_clocks", 38);
    // clock() ticks are milliseconds, so a reading of 2500 becomes 2,500,000,000 ns.
    return time_point(duration(static_cast<long long>(c) * detail::nanosecs_per_clock_tick));
}

process_real_cpu_clock::time_point process_real_cpu_clock::now(system::error_code& ec)
{
    std::clock_t c = std::clock();
    if (c == static_cast<std::clock_t>(-1)) {
        // Thrown whatever ec is: this clock has no neutral reading to hand back.
        velto::throw_wrapped(system::system_error(errno, system::system_category(),
                                                  "chrono::process_real_cpu_clock"));
    }
    detail::clear_unless_throw_request(ec);
    return time_point(duration(static_cast<long long>(c) * detail::nanosecs_per_clock_tick));
}

process_user_cpu_clock::time_point process_user_cpu_clock::now() noexcept
{
    return time_point(detail::process_time<duration>(&detail::process_filetimes::user_ns, 88));
}

process_user_cpu_clock::time_point process_user_cpu_clock::now(system::error_code& ec)
{
    return time_point(
        detail::process_time<duration>(&detail::process_filetimes::user_ns, ec, "chrono::process_user_cpu_clock"));
}

process_system_cpu_clock::time_point process_system_cpu_clock::now() noexcept
{
    return time_point(detail::process_time<duration>(&detail::process_filetimes::kernel_ns, 153));
}

process_system_cpu_clock::time_point process_system_cpu_clock::now(system::error_code& ec)
{
    return time_point(detail::process_time<duration>(&detail::process_filetimes::kernel_ns, ec,
                                                     "chrono::process_system_cpu_clock"));
}

// The kernel and user times come from one GetProcessTimes snapshot, but the real time comes from a
// separate clock() call made afterwards, so the three are close in time rather than simultaneous.
// If that clock() call fails, the real clock's own check runs and the real field holds -1 ms,
// while user and system keep their values.
process_cpu_clock::time_point process_cpu_clock::now() noexcept
{
    detail::process_filetimes t;
    if (!t.read()) {
        VELTO_CHECK_AT(0 && "Velto::Chrono - Internal Error",
                       "velto/chrono/detail/inlined/win/process_cpu_clocks", 224);
        return time_point();
    }
    long long system = t.kernel_ns();
    long long user = t.user_ns();
    long long real = process_real_cpu_clock::now().time_since_epoch().count();
    // process_times takes real, user, system in that order, which is not the order the values were
    // read here.
    return time_point(duration(process_times(real, user, system)));
}

// Works like the form without a code, except that a GetProcessTimes failure is reported through
// ec. ec is cleared before the real clock is read, so a clock() failure there never reaches ec.
process_cpu_clock::time_point process_cpu_clock::now(system::error_code& ec)
{
    detail::process_filetimes t;
    if (!t.read()) {
        detail::report(ec, static_cast<int>(GetLastError()), "chrono::process_cpu_clock");
        return time_point();
    }
    detail::clear_unless_throw_request(ec);
    long long system = t.kernel_ns();
    long long user = t.user_ns();
    long long real = process_real_cpu_clock::now().time_since_epoch().count();
    return time_point(duration(process_times(real, user, system)));
}

} // namespace velto::chrono

#endif // VELTO_CHRONO_DETAIL_INLINED_WIN_PROCESS_CPU_CLOCKS_HPP
