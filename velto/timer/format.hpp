// Turns cpu_times into a one-line report.
//
// Directives of the format text: %w wall seconds, %u user seconds, %s system seconds, %t user + system
// seconds, %p CPU time as a percentage of wall time (one decimal, or "n/a" when either time is not
// above a millisecond). Any other character, a lone trailing '%' included, is written as it is.
// places is the number of decimals of the seconds values: above 9 means 9, negative means the default.
#ifndef VELTO_TIMER_FORMAT_HPP
#define VELTO_TIMER_FORMAT_HPP

#include <velto/timer/config.hpp>
#include <velto/timer/cpu_times.hpp>

#include <string>

namespace velto::timer {

constexpr short default_places = 6;

// Both throw std::ios_base::failure if the text cannot be written (and std::bad_alloc).
// The default format is " %ws wall, %us user + %ss system = %ts CPU (%p%)\n".
VELTO_TIMER_DECL std::string format(const cpu_times& times, short places, const std::string& format);
VELTO_TIMER_DECL std::string format(const cpu_times& times, short places = default_places);

} // namespace velto::timer

#endif // VELTO_TIMER_FORMAT_HPP
