#include "report.hpp"

#include <velto/timer/auto_cpu_timer.hpp>

#include <iostream>

namespace velto::timer {

// Each constructor starts again once its fields are set, so that copying the format text is not timed.

auto_cpu_timer::auto_cpu_timer(short places) : places_(places), os_(&std::cout), format_(detail::default_format)
{
    start();
}

auto_cpu_timer::auto_cpu_timer(short places, const std::string& format)
    : places_(places), os_(&std::cout), format_(format)
{
    start();
}

auto_cpu_timer::auto_cpu_timer(const std::string& format)
    : places_(default_places), os_(&std::cout), format_(format)
{
    start();
}

auto_cpu_timer::auto_cpu_timer(std::ostream& os, short places)
    : places_(places), os_(&os), format_(detail::default_format)
{
    start();
}

auto_cpu_timer::auto_cpu_timer(std::ostream& os, const std::string& format)
    : places_(default_places), os_(&os), format_(format)
{
    start();
}

auto_cpu_timer::auto_cpu_timer(std::ostream& os, short places, const std::string& format)
    : places_(places), os_(&os), format_(format)
{
    start();
}

auto_cpu_timer::auto_cpu_timer(const auto_cpu_timer& other)
    : cpu_timer(), places_(other.places_), os_(other.os_), format_(other.format_)
{
    start();
}

auto_cpu_timer& auto_cpu_timer::operator=(const auto_cpu_timer& other)
{
    format_ = other.format_;  // the only step that can throw: first, so a failure changes nothing
    cpu_timer::operator=(other);
    places_ = other.places_;
    os_ = other.os_;
    return *this;
}

auto_cpu_timer::~auto_cpu_timer()
{
    if (is_stopped())
        return;
    stop();
    try {
        report();
    } catch (...) {
        // A destructor must not throw; the report is lost, the stream's state tells the caller.
    }
}

void auto_cpu_timer::report()
{
    detail::write_report(elapsed(), *os_, format_, places_);
}

} // namespace velto::timer
