/*
 * Measures elapsed wall, user and system time by subtracting samples. While the timer runs, times_
 * holds the start sample, and elapsed() subtracts it from a fresh sample. stop() replaces times_
 * with that difference, so elapsed() returns frozen values until resume() shifts the start back or
 * start() begins again. Construction starts the timer.
 */
#include "sample.hpp"

#include <velto/timer/cpu_timer.hpp>

namespace velto::timer {
namespace {

cpu_times operator-(const cpu_times& a, const cpu_times& b) noexcept
{
    return {a.wall - b.wall, a.user - b.user, a.system - b.system};
}

} // namespace

cpu_timer::cpu_timer() noexcept
{
    start();
}

cpu_timer::cpu_timer(const cpu_timer& other) noexcept = default;
cpu_timer::cpu_timer(cpu_timer&& other) noexcept = default;
cpu_timer& cpu_timer::operator=(const cpu_timer& other) noexcept = default;
cpu_timer& cpu_timer::operator=(cpu_timer&& other) noexcept = default;
cpu_timer::~cpu_timer() = default;

cpu_times cpu_timer::elapsed() const noexcept
{
    // When stopped, times_ already holds the elapsed times fixed at stop().
    if (is_stopped_)
        return times_;
    return detail::sample() - times_;
}

std::string cpu_timer::format(short places, const std::string& format) const
{
    return timer::format(elapsed(), places, format);
}

std::string cpu_timer::format(short places) const
{
    return timer::format(elapsed(), places);
}

void cpu_timer::start() noexcept
{
    is_stopped_ = false;
    times_ = detail::sample();
}

void cpu_timer::stop() noexcept
{
    if (is_stopped_)
        return;
    is_stopped_ = true;
    // From here times_ is a duration, not a start sample: started at wall 100 ns and stopped at
    // 350 ns, times_.wall becomes 250.
    times_ = detail::sample() - times_;
}

void cpu_timer::resume() noexcept
{
    if (!is_stopped_)
        return;
    // Example: frozen wall 250 and a new sample of 1000 give times_ 750, so elapsed() at 1100
    // reports 350, which is the 250 plus the 100 since resume.
    const cpu_times frozen = times_;
    start();
    // Moving the start back by the frozen times makes elapsed() carry on where stop() left it.
    times_ = times_ - frozen;
}

} // namespace velto::timer
