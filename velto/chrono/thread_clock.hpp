// CPU time (user and kernel) of the calling thread.
#ifndef VELTO_CHRONO_THREAD_CLOCK_HPP
#define VELTO_CHRONO_THREAD_CLOCK_HPP

#include <velto/chrono/config.hpp>
#include <velto/system/error_code.hpp>

#include <chrono>
#include <ratio>

namespace velto::chrono {

// Measures the CPU time of whichever thread calls now(), as user plus kernel time in nanoseconds.
// A difference of two readings is that thread's elapsed CPU time only when both come from the same
// thread.
class VELTO_CHRONO_DECL thread_clock {
public:
    using rep = long long;
    using period = std::nano;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<thread_clock>;
    static const bool is_steady;

    // now() gives the zero time point on failure; now(ec) reports the failure through ec.
    static time_point now() noexcept;
    static time_point now(system::error_code& ec);

    thread_clock& operator=(const thread_clock&) noexcept;
    thread_clock& operator=(thread_clock&&) noexcept;
};

} // namespace velto::chrono

#endif // VELTO_CHRONO_THREAD_CLOCK_HPP
