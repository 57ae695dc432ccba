/*
 * Turns cpu_times into report text. write_report walks the format, copying each character and
 * replacing %w, %u, %s, %t and %p with wall, user, system and total seconds and the CPU
 * percentage. Numbers are written in fixed notation with `places` decimals. format() runs it on a
 * string stream set to throw on failure and returns the text.
 */
#include "report.hpp"

#include <velto/timer/format.hpp>

#include <ios>
#include <ostream>
#include <sstream>

namespace velto::timer {
namespace detail {

const std::string default_format(" %ws wall, %us user + %ss system = %ts CPU (%p%)\n");

namespace {

// Saves only flags and precision; width and fill set by the caller are neither saved nor restored.
class stream_state_saver {
public:
    explicit stream_state_saver(std::ostream& os) : os_(os), flags_(os.flags()), precision_(os.precision()) {}
    stream_state_saver(const stream_state_saver&) = delete;
    stream_state_saver& operator=(const stream_state_saver&) = delete;
    ~stream_state_saver()
    {
        os_.flags(flags_);
        os_.precision(precision_);
    }

private:
    std::ostream& os_;
    std::ios_base::fmtflags flags_;
    std::streamsize precision_;
};

// Only these five letters after % are directives; any other % is written as an ordinary character.
bool is_directive(char c)
{
    switch (c) {
    case 'w':
    case 'u':
    case 's':
    case 't':
    case 'p':
        return true;
    default:
        return false;
    }
}

} // namespace

void write_report(const cpu_times& times, std::ostream& os, const std::string& format, short places)
{
    // Clamps places to 0..9; any negative value takes default_places, so 12 becomes 9 and -3
    // becomes default_places.
    if (places > 9)
        places = 9;
    else if (places < 0)
        places = default_places;

    stream_state_saver saver(os);
    os.setf(std::ios_base::fixed, std::ios_base::floatfield);
    os.precision(places);

    constexpr double nanoseconds_per_second = 1e9;
    // Summed as integers, so the total loses nothing before the conversion.
    const nanosecond_type total = times.user + times.system;
    const double wall_seconds = static_cast<double>(times.wall) / nanoseconds_per_second;
    const double total_seconds = static_cast<double>(total) / nanoseconds_per_second;

    for (std::string::size_type i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A % at the end or before a non-directive is copied as is: "%%w" writes "%" (the second %
        // is then read with its w), followed by the wall seconds.
        if (c != '%' || i + 1 == format.size() || !is_directive(format[i + 1])) {
            os << c;  // formatted character output: the stream's width and fill apply
            continue;
        }
        // ++i consumes the directive letter, and the loop's increment then moves past it.
        switch (format[++i]) {
        case 'w':
            os << wall_seconds;
            break;
        case 'u':
            os << static_cast<double>(times.user) / nanoseconds_per_second;
            break;
        case 's':
            os << static_cast<double>(times.system) / nanoseconds_per_second;
            break;
        case 't':
            os << total_seconds;
            break;
        case 'p':
            // The percentage always has one decimal: 0.3 s CPU over 0.6 s wall prints 50.0.
            // Precision then goes back to places for later directives.
            os.precision(1);
            // Below a millisecond of either time the ratio says nothing.
            if (wall_seconds > 0.001 && total_seconds > 0.001)
                os << total_seconds / wall_seconds * 100.0;
            else
                os << "n/a";
            os.precision(places);
            break;
        }
    }
}

} // namespace detail

std::string format(const cpu_times& times, short places, const std::string& format)
{
    std::ostringstream out;
    // A failed write throws here instead of returning a shortened string.
    out.exceptions(std::ios_base::badbit | std::ios_base::failbit);
    detail::write_report(times, out, format, places);
    return out.str();
}

std::string format(const cpu_times& times, short places)
{
    return format(times, places, detail::default_format);
}

} // namespace velto::timer
