// Taking a sample of wall, user and system time (the platform part is under windows/).
#ifndef VELTO_LIBS_TIMER_SRC_SAMPLE_HPP
#define VELTO_LIBS_TIMER_SRC_SAMPLE_HPP

#include <velto/timer/cpu_times.hpp>

namespace velto::timer::detail {

// Wall time from the performance counter (-1 if it cannot be read), process user and kernel time
// (-1 each if they cannot be read), all in nanoseconds.
cpu_times sample() noexcept;

} // namespace velto::timer::detail

#endif // VELTO_LIBS_TIMER_SRC_SAMPLE_HPP
