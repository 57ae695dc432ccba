// Writing the report text of cpu_times to a stream, shared by format() and auto_cpu_timer.
#ifndef VELTO_LIBS_TIMER_SRC_REPORT_HPP
#define VELTO_LIBS_TIMER_SRC_REPORT_HPP

#include <velto/timer/cpu_times.hpp>

#include <iosfwd>
#include <string>

namespace velto::timer::detail {

// " %ws wall, %us user + %ss system = %ts CPU (%p%)\n"; lives from the library's load to its unload.
extern const std::string default_format;

// Writes with os's own exception mask; os's flags and precision are restored however this ends.
void write_report(const cpu_times& times, std::ostream& os, const std::string& format, short places);

} // namespace velto::timer::detail

#endif // VELTO_LIBS_TIMER_SRC_REPORT_HPP
