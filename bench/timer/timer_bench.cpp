// The cost of one elapsed() sample and of formatting a report, each against doing the same by hand:
// std::chrono::steady_clock plus GetProcessTimes for the sample, snprintf of the default report's
// numbers for the formatting.
#include <bench/harness.hpp>

#include <velto/timer/timer.hpp>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Times a wall, user and system sample from cpu_timer::elapsed against steady_clock plus
// GetProcessTimes, then velto::timer::format against an snprintf of the same numbers, each pair as
// rows of a harness table whose results go to bench::keep.
std::int64_t to_nanoseconds(const FILETIME& t)
{
    // FILETIME counts 100 ns ticks split into two 32-bit halves, so they are joined into 64 bits
    // and multiplied by 100: a high half of 0 and a low half of 5 give 500 ns.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 100;
}

struct by_hand_sample {
    std::int64_t wall, user, system;
};

by_hand_sample sample_by_hand()
{
    // steady_clock's epoch is unspecified, so only differences between samples mean anything.
    const auto wall = std::chrono::steady_clock::now().time_since_epoch();
    FILETIME creation, exit, kernel, user;
    // The kernel time becomes the system field; creation and exit times are filled but dropped.
    GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
    return {std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count(), to_nanoseconds(user),
            to_nanoseconds(kernel)};
}

std::string format_by_hand(const velto::timer::cpu_times& t)
{
    const double wall = static_cast<double>(t.wall) / 1e9;
    // The percentage is CPU over wall; with the values below, 2.0 s over 2.5 s gives 80.0%.
    const double total = static_cast<double>(t.user + t.system) / 1e9;
    char text[160];
    std::snprintf(text, sizeof text, " %.6fs wall, %.6fs user + %.6fs system = %.6fs CPU (%.1f%%)\n", wall,
                  static_cast<double>(t.user) / 1e9, static_cast<double>(t.system) / 1e9, total,
                  total / wall * 100.0);
    return text;
}

} // namespace

int main()
{
    velto::timer::cpu_timer timer;

    bench::table("one sample: wall, user and system time")
        .add("steady_clock::now + GetProcessTimes (by hand)", [] { bench::keep(sample_by_hand()); })
        .add("cpu_timer::elapsed", [&] { bench::keep(timer.elapsed()); })
        .print();

    // Fixed nanosecond values give both rows the same numbers to format in every round.
    const velto::timer::cpu_times times{2500000000, 1500000000, 500000000};
    bench::table("one report: default format, 6 places")
        .add("snprintf (by hand)", [&] { bench::keep(format_by_hand(times)); })
        .add("velto::timer::format", [&] { bench::keep(velto::timer::format(times)); })
        .print();
}
