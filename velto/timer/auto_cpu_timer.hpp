// A cpu_timer that writes its report to a stream when it is destroyed while running.
#ifndef VELTO_TIMER_AUTO_CPU_TIMER_HPP
#define VELTO_TIMER_AUTO_CPU_TIMER_HPP

#include <velto/timer/config.hpp>
#include <velto/timer/cpu_timer.hpp>

#include <iosfwd>
#include <string>

namespace velto::timer {

// Every constructor starts the timer, the copy constructor too: a copy takes the original's places,
// stream and format but times from its own construction. The stream is not owned and must outlive
// the timer. Destroying a running timer stops it and writes one report; a stopped one is destroyed
// silently. The destructor never throws: a failure to write the report is discarded.
class VELTO_TIMER_DECL auto_cpu_timer : public cpu_timer {
public:
    // Places and formats are as for format(); the stream defaults to std::cout.
    explicit auto_cpu_timer(short places = default_places);
    auto_cpu_timer(short places, const std::string& format);
    explicit auto_cpu_timer(const std::string& format);
    auto_cpu_timer(std::ostream& os, short places);
    auto_cpu_timer(std::ostream& os, const std::string& format);
    auto_cpu_timer(std::ostream& os, short places, const std::string& format);
    auto_cpu_timer(const auto_cpu_timer& other);
    auto_cpu_timer& operator=(const auto_cpu_timer& other);
    ~auto_cpu_timer();

    const std::string& format_string() const noexcept { return format_; }
    short places() const noexcept { return places_; }
    std::ostream& ostream() const noexcept { return *os_; }

    // Writes the report of elapsed() to the stream, which keeps its own exception mask; the timer
    // goes on as it was.
    void report();

private:
    short places_;
    std::ostream* os_;
    std::string format_;
};

} // namespace velto::timer

#endif // VELTO_TIMER_AUTO_CPU_TIMER_HPP
