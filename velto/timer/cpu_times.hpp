// One measurement of wall-clock time and of the process's user-mode and kernel-mode CPU time.
#ifndef VELTO_TIMER_CPU_TIMES_HPP
#define VELTO_TIMER_CPU_TIMES_HPP

#include <cstdint>

namespace velto::timer {

using nanosecond_type = std::int64_t;

// A raw sample, or the difference of two. A sample taken when the process times cannot be read holds
// -1 in user and system; one taken when the performance counter cannot be read holds -1 in wall.
struct cpu_times {
    nanosecond_type wall;
    nanosecond_type user;
    nanosecond_type system;
};

} // namespace velto::timer

#endif // VELTO_TIMER_CPU_TIMES_HPP
