// A stopwatch of wall, user and system time that can be stopped and resumed.
#ifndef VELTO_TIMER_CPU_TIMER_HPP
#define VELTO_TIMER_CPU_TIMER_HPP

#include <velto/timer/config.hpp>
#include <velto/timer/cpu_times.hpp>
#include <velto/timer/format.hpp>

#include <string>

namespace velto::timer {

// Runs from construction. While stopped it holds the elapsed times frozen at stop(); resume() carries on
// as if the timer had started that much earlier, so time spent stopped is not counted. A plain value:
// one object must not be used by two threads at once.
class VELTO_TIMER_DECL cpu_timer {
public:
    cpu_timer() noexcept;
    cpu_timer(const cpu_timer& other) noexcept;
    cpu_timer(cpu_timer&& other) noexcept;
    cpu_timer& operator=(const cpu_timer& other) noexcept;
    cpu_timer& operator=(cpu_timer&& other) noexcept;
    ~cpu_timer();

    bool is_stopped() const noexcept { return is_stopped_; }
    // While running: the times since the (virtual) start, without stopping. While stopped: the
    // frozen times.
    cpu_times elapsed() const noexcept;

    // The report of elapsed() (see format.hpp).
    std::string format(short places, const std::string& format) const;
    std::string format(short places = default_places) const;

    // Restarts from zero, running.
    void start() noexcept;
    // Freezes the elapsed times; does nothing on a stopped timer.
    void stop() noexcept;
    // Continues a stopped timer from its frozen times; does nothing on a running one.
    void resume() noexcept;

private:
    cpu_times times_;  // running: the sample at the (virtual) start; stopped: the elapsed times
    bool is_stopped_;
};

} // namespace velto::timer

#endif // VELTO_TIMER_CPU_TIMER_HPP
