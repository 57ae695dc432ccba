// Process clocks: real time since the process started (as the C run-time's clock() reports it),
// user-mode and kernel-mode CPU time, and all three read together.
#ifndef VELTO_CHRONO_PROCESS_CPU_CLOCKS_HPP
#define VELTO_CHRONO_PROCESS_CPU_CLOCKS_HPP

#include <velto/chrono/config.hpp>
#include <velto/system/error_code.hpp>

#include <chrono>
#include <ostream>
#include <ratio>

namespace velto::chrono {

// Stamps out the three single-valued process clocks with identical members: long long nanosecond
// readings, a now() that cannot throw, and a now(ec) that follows the error-code convention. The
// macro is undefined right after its three uses, so the name does not reach includers.
#define VELTO_CHRONO_DECLARE_PROCESS_CLOCK(name)                                                         \
    class VELTO_CHRONO_DECL name {                                                                       \
    public:                                                                                              \
        using rep = long long;                                                                           \
        using period = std::nano;                                                                        \
        using duration = std::chrono::duration<rep, period>;                                             \
        using time_point = std::chrono::time_point<name>;                                                \
        static const bool is_steady;                                                                     \
                                                                                                         \
        static time_point now() noexcept;                                                                \
        static time_point now(system::error_code& ec);                                                   \
                                                                                                         \
        name& operator=(const name&) noexcept;                                                           \
        name& operator=(name&&) noexcept;                                                                \
    }

VELTO_CHRONO_DECLARE_PROCESS_CLOCK(process_real_cpu_clock);
VELTO_CHRONO_DECLARE_PROCESS_CLOCK(process_user_cpu_clock);
VELTO_CHRONO_DECLARE_PROCESS_CLOCK(process_system_cpu_clock);

#undef VELTO_CHRONO_DECLARE_PROCESS_CLOCK

// The three process times in nanoseconds, in this order: real, user, system. Arithmetic works on all
// three at once, so durations of process_cpu_clock add and subtract like any other.
struct process_times {
    // Each field defaults to 0, so a default-constructed value is the zero of all three times.
    long long real = 0;
    long long user = 0;
    long long system = 0;

    constexpr process_times() noexcept = default;
    constexpr process_times(long long r, long long u, long long s) noexcept : real(r), user(u), system(s) {}
    // The same value for all three: lets std::chrono build zero and extreme durations.
    constexpr explicit process_times(long long v) noexcept : real(v), user(v), system(v) {}

    // Arithmetic works field by field, with no coupling between the three times: {10,4,2} +=
    // {1,1,1} gives {11,5,3}.
    constexpr process_times& operator+=(const process_times& o) noexcept
    {
        real += o.real;
        user += o.user;
        system += o.system;
        return *this;
    }
    constexpr process_times& operator-=(const process_times& o) noexcept
    {
        real -= o.real;
        user -= o.user;
        system -= o.system;
        return *this;
    }
    friend constexpr process_times operator+(process_times a, const process_times& b) noexcept { return a += b; }
    friend constexpr process_times operator-(process_times a, const process_times& b) noexcept { return a -= b; }
    friend constexpr process_times operator-(const process_times& a) noexcept { return {-a.real, -a.user, -a.system}; }
    friend constexpr process_times operator*(const process_times& a, long long k) noexcept
    {
        return {a.real * k, a.user * k, a.system * k};
    }
    // Each field is divided with integer division, which truncates toward zero separately per
    // field: {7,-7,3} / 2 gives {3,-3,1}.
    friend constexpr process_times operator/(const process_times& a, long long k) noexcept
    {
        return {a.real / k, a.user / k, a.system / k};
    }
    friend constexpr bool operator==(const process_times& a, const process_times& b) noexcept
    {
        return a.real == b.real && a.user == b.user && a.system == b.system;
    }
    friend constexpr bool operator!=(const process_times& a, const process_times& b) noexcept { return !(a == b); }
    // Ordered by real time, then user, then system.
    friend constexpr bool operator<(const process_times& a, const process_times& b) noexcept
    {
        // The order is lexicographic: a later field decides only when all earlier ones tie. For
        // example, {5,1,9} < {5,2,0} because user decides, and a greater real time counts as later
        // even with smaller CPU times.
        if (a.real != b.real)
            return a.real < b.real;
        if (a.user != b.user)
            return a.user < b.user;
        return a.system < b.system;
    }

    // Prints the braced triple separated by semicolons, e.g. {10;4;2}. As a friend defined in the
    // class, it is found only by argument-dependent lookup.
    friend std::ostream& operator<<(std::ostream& os, const process_times& t)
    {
        return os << '{' << t.real << ';' << t.user << ';' << t.system << '}';
    }
};

// A clock whose rep is the three-field process_times, so std::chrono duration and time_point
// arithmetic on it runs through the operators above. Subtracting two readings gives all three
// elapsed times at once: {100,40,20} minus {60,30,10} gives {40,10,10} ns.
class VELTO_CHRONO_DECL process_cpu_clock {
public:
    using times = process_times;
    using rep = process_times;
    using period = std::nano;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<process_cpu_clock>;
    static const bool is_steady;

    // now() yields the zero time point when the process times cannot be read; now(ec) reports that
    // failure through ec instead.
    static time_point now() noexcept;
    static time_point now(system::error_code& ec);

    process_cpu_clock& operator=(const process_cpu_clock&) noexcept;
    process_cpu_clock& operator=(process_cpu_clock&&) noexcept;
};

} // namespace velto::chrono

#endif // VELTO_CHRONO_PROCESS_CPU_CLOCKS_HPP
