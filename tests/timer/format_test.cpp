#include <velto/timer/format.hpp>

#include <gtest/gtest.h>

#include <cstdint>

using velto::timer::cpu_times;
using velto::timer::format;

namespace {

constexpr std::int64_t ms = 1000000;
constexpr std::int64_t s = 1000000000;
const char* const default_text = " %ws wall, %us user + %ss system = %ts CPU (%p%)\n";

struct format_case {
    const char* format;
    cpu_times times;
    short places;
    const char* expected;
};

TEST(Format, FormatLanguage)
{
    const cpu_times t{2500 * ms, 1500 * ms, 500 * ms};
    const format_case cases[] = {
        {default_text, t, 6, " 2.500000s wall, 1.500000s user + 0.500000s system = 2.000000s CPU (80.0%)\n"},
        // Only '%' before one of w, u, s, t, p is a directive; everything else is written as it is.
        {"%x%%w", t, 6, "%x%2.500000"},
        {"%w%", t, 6, "2.500000%"},
        {"%", t, 6, "%"},
        {"%%", t, 6, "%%"},
        {"", t, 6, ""},
        {"%W %a %u%s%t", t, 1, "%W %a 1.50.52.0"},
        {"100%", t, 6, "100%"},
        // Places: above 9 is 9, negative is the default 6.
        {"%w", {1234567891, 0, 0}, 12, "1.234567891"},
        {"%w", {1234567891, 0, 0}, 9, "1.234567891"},
        {"%w", {1234567891, 0, 0}, -1, "1.234568"},
        {"%w", {1234567891, 0, 0}, 0, "1"},
        {"%w", {2700 * ms, 0, 0}, 0, "3"},
        // The total is summed in nanoseconds before it becomes seconds.
        {"%u|%s|%t", {0, 1, 2}, 9, "0.000000001|0.000000002|0.000000003"},
        // The percentage has one decimal whatever the places, and the places come back after it.
        {"%p", {3 * s, 1 * s, 0}, 9, "33.3"},
        {"%p %w", {2 * s, 1 * s, 0}, 3, "50.0 2.000"},
        {"%p", {1 * s, 1 * s, 1 * s}, 0, "200.0"},
        // Neither time may be a millisecond or less.
        {"%p", {1 * ms, 1 * s, 0}, 6, "n/a"},
        {"%p", {1 * ms + 1, 1 * ms + 1, 0}, 6, "100.0"},
        {"%p", {1 * s, ms / 2, ms / 2}, 6, "n/a"},
        {"%p", {1 * s, ms / 2, ms / 2 + 1}, 6, "0.1"},
        {"%p", {0, 1 * s, 0}, 6, "n/a"},
        {"%p", {1 * s, -1, -1}, 6, "n/a"},
    };
    for (const format_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format \"" << c.format << "\", places " << c.places);
        EXPECT_EQ(format(c.times, c.places, c.format), c.expected);
    }
}

TEST(Format, ShorterOverloadsUseTheDefaults)
{
    const cpu_times t{2500 * ms, 1500 * ms, 500 * ms};
    EXPECT_EQ(format(t), format(t, 6, default_text));
    EXPECT_EQ(format(t, 2), " 2.50s wall, 1.50s user + 0.50s system = 2.00s CPU (80.0%)\n");
    EXPECT_EQ(format(t, 40), format(t, 9, default_text));
}

} // namespace
