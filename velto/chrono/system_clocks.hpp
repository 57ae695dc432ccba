// Wall-clock time and a monotonic high-resolution clock.
//
// The clocks meet the standard Clock requirements: their durations and time points are
// std::chrono types, so they mix with the rest of <chrono>.
#ifndef VELTO_CHRONO_SYSTEM_CLOCKS_HPP
#define VELTO_CHRONO_SYSTEM_CLOCKS_HPP

#include <velto/chrono/config.hpp>
#include <velto/system/error_code.hpp>

#include <chrono>
#include <ratio>

namespace velto::chrono {

// Wall-clock time since 1970-01-01 00:00:00 UTC in 100 ns ticks. Never fails.
class VELTO_CHRONO_DECL system_clock {
public:
    using rep = long long;
    using period = std::ratio<1, 10000000>;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<system_clock>;
    static const bool is_steady;

    static time_point now() noexcept;
    static time_point now(system::error_code& ec);
    static long long to_time_t(const time_point& t) noexcept;
    static time_point from_time_t(long long t) noexcept;

    system_clock& operator=(const system_clock&) noexcept;
    system_clock& operator=(system_clock&&) noexcept;
};

// Nanoseconds since the performance counter's origin.
class VELTO_CHRONO_DECL steady_clock {
public:
    using rep = long long;
    using period = std::nano;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<steady_clock>;
    static const bool is_steady;

    static time_point now() noexcept;
    static time_point now(system::error_code& ec);

    steady_clock& operator=(const steady_clock&) noexcept;
    steady_clock& operator=(steady_clock&&) noexcept;
};

using high_resolution_clock = steady_clock;

} // namespace velto::chrono

#endif // VELTO_CHRONO_SYSTEM_CLOCKS_HPP
