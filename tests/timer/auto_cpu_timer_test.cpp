/*
 * Tests auto_cpu_timer: the places, stream and format each constructor sets, that destruction
 * writes one report only while the timer is still running, and that report leaves the stream's
 * formatting state as it found it, even when the stream throws. It also covers what copy
 * construction and copy assignment carry over. AutoCpuTimerFaked installs the fakes from
 * fake_platform.hpp and sets each sample through now, so every report is exact text.
 */
#include "fake_platform.hpp"

#include <velto/timer/auto_cpu_timer.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <streambuf>

using velto::timer::auto_cpu_timer;

namespace {

// The directives are read from the outputs below: %w is wall time, %u user, %s system, %t their
// sum and %p that sum as a percentage of the wall time.
const std::string default_text = " %ws wall, %us user + %ss system = %ts CPU (%p%)\n";

// A stream buffer that accepts nothing, so every write sets badbit.
class failing_buffer : public std::streambuf {
protected:
    // Returning eof from overflow makes every write fail, so the stream sets badbit on the first
    // character.
    int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(AutoCpuTimer, ConstructorsSetPlacesStreamAndFormat)
{
    std::ostringstream out;
    struct constructor_case {
        const char* name;
        std::function<auto_cpu_timer()> make;
        short places;
        std::ostream* stream;
        std::string format;
    };
    const constructor_case cases[] = {
        {"()", [] { return auto_cpu_timer(); }, 6, &std::cout, default_text},
        {"(places)", [] { return auto_cpu_timer(3); }, 3, &std::cout, default_text},
        {"(places, format)", [] { return auto_cpu_timer(2, "%w"); }, 2, &std::cout, "%w"},
        {"(format)", [] { return auto_cpu_timer(std::string("%t")); }, 6, &std::cout, "%t"},
        {"(stream, places)", [&] { return auto_cpu_timer(out, 4); }, 4, &out, default_text},
        {"(stream, format)", [&] { return auto_cpu_timer(out, "%u"); }, 6, &out, "%u"},
        {"(stream, places, format)", [&] { return auto_cpu_timer(out, 1, "%s"); }, 1, &out, "%s"},
    };
    for (const constructor_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto_cpu_timer t = c.make();
        EXPECT_EQ(t.places(), c.places);
        EXPECT_EQ(&t.ostream(), c.stream);
        EXPECT_EQ(t.format_string(), c.format);
        EXPECT_FALSE(t.is_stopped());
        t.stop();  // keeps the destructor quiet
    }
    // Each timer on out was stopped before its destruction, so nothing at all reached the stream.
    EXPECT_EQ(out.str(), "");
}

class AutoCpuTimerFaked : public ::testing::Test {
protected:
    // Wall seconds as multiples of the real counter frequency, which the DLL reads on first use.
    void now(std::int64_t wall_s, std::int64_t user_ms, std::int64_t kernel_ms)
    {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        // counter = wall_s * frequency gives exactly wall_s seconds. A ms value times 10000 gives
        // 100 ns units, because 1 ms is 10000 of them.
        timer_test::state.counter = wall_s * f.QuadPart;
        timer_test::state.user_units = user_ms * 10000;
        timer_test::state.kernel_units = kernel_ms * 10000;
    }

    // Constructed before each test body; its constructor also resets the shared fake state to
    // zero.
    timer_test::fake_counter_and_times fakes_;
};

TEST_F(AutoCpuTimerFaked, DestroyingARunningTimerWritesExactlyOneReport)
{
    std::ostringstream out;
    now(0, 0, 0);
    {
        auto_cpu_timer t(out, 3);
        now(4, 1500, 500);
    }
    // At 4 s wall, user 1.5 s plus system 0.5 s gives 2.0 s CPU, and 2.0 / 4.0 is 50.0%. Places 3
    // gives three decimals, while the percentage has one.
    EXPECT_EQ(out.str(), " 4.000s wall, 1.500s user + 0.500s system = 2.000s CPU (50.0%)\n");
}

TEST_F(AutoCpuTimerFaked, DestroyingAStoppedTimerWritesNothing)
{
    std::ostringstream out;
    now(0, 0, 0);
    {
        auto_cpu_timer t(out, 3);
        now(1, 0, 0);
        t.stop();
        now(2, 0, 0);
    }
    EXPECT_EQ(out.str(), "");

    // A caller can still report a stopped timer itself: the frozen times.
    {
        // This timer starts at the last sample, 2 s, and stops at 5 s, so the report at 9 s still
        // shows 3.0.
        auto_cpu_timer t(out, 1, "%w\n");
        now(5, 0, 0);
        t.stop();
        now(9, 0, 0);
        t.report();
    }
    EXPECT_EQ(out.str(), "3.0\n");
}

TEST_F(AutoCpuTimerFaked, ReportLeavesTimerRunningAndStreamStateAsItWas)
{
    std::ostringstream out;
    out.setf(std::ios_base::scientific, std::ios_base::floatfield);
    out.setf(std::ios_base::showpos);
    out.precision(2);
    const auto flags = out.flags();

    now(0, 0, 0);
    // The format uses fixed notation with two places, not the stream's scientific notation, but
    // showpos still applies.
    auto_cpu_timer t(out, 2, "%w %p|");
    now(1, 500, 0);
    // At 1 s wall with 0.5 s user, the report shows 50.0%. The second report, at 2 s wall with the
    // same CPU time, shows 25.0%.
    t.report();
    EXPECT_EQ(out.flags(), flags);
    EXPECT_EQ(out.precision(), 2);
    EXPECT_FALSE(t.is_stopped());
    now(2, 500, 0);
    t.report();
    t.stop();
    EXPECT_EQ(out.str(), "+1.00 +50.0|+2.00 +25.0|");
}

TEST_F(AutoCpuTimerFaked, PlainCharactersUseTheStreamsWidthAndFill)
{
    std::ostringstream out;
    now(0, 0, 0);
    auto_cpu_timer t(out, 1, "ab%w");
    now(2, 0, 0);
    out << std::setw(4) << std::setfill('*');
    t.report();
    t.stop();
    // The width applies to the first item written, the character 'a'.
    EXPECT_EQ(out.str(), "***ab2.0");
}

TEST_F(AutoCpuTimerFaked, StreamStateIsRestoredWhenTheStreamThrows)
{
    failing_buffer buffer;
    std::ostream out(&buffer);
    // With badbit in the exception mask, the first failed write throws ios_base::failure out of
    // report.
    out.exceptions(std::ios_base::badbit);
    out.precision(3);
    const auto flags = out.flags();

    auto_cpu_timer t(out, 8);
    EXPECT_THROW(t.report(), std::ios_base::failure);
    EXPECT_EQ(out.flags(), flags);
    EXPECT_EQ(out.precision(), 3);
    t.stop();
}

TEST_F(AutoCpuTimerFaked, DestructorSwallowsTheStreamsException)
{
    failing_buffer buffer;
    std::ostream out(&buffer);
    out.exceptions(std::ios_base::badbit | std::ios_base::failbit);
    {
        // The destructor's report fails on the stream, but the exception does not escape the
        // destructor; only the bad state remains.
        auto_cpu_timer t(out, 6);
    }
    EXPECT_TRUE(out.bad());
}

TEST_F(AutoCpuTimerFaked, CopyKeepsSettingsButTimesFromItsOwnConstruction)
{
    std::ostringstream out;
    now(0, 0, 0);
    auto_cpu_timer original(out, 1, "%w\n");
    now(3, 0, 0);
    original.stop();

    // The copy takes the settings but not the stopped state. Its timing starts at its own
    // construction (3 s), so at 5 s it reports 2.0.
    auto_cpu_timer copy(original);
    EXPECT_EQ(copy.places(), 1);
    EXPECT_EQ(&copy.ostream(), &out);
    EXPECT_EQ(copy.format_string(), "%w\n");
    EXPECT_FALSE(copy.is_stopped());
    now(5, 0, 0);
    copy.report();
    copy.stop();
    EXPECT_EQ(out.str(), "2.0\n");
}

TEST_F(AutoCpuTimerFaked, CopyAssignmentTakesTimerStateAndSettings)
{
    std::ostringstream first_out, second_out;
    now(0, 0, 0);
    auto_cpu_timer source(first_out, 1, "%w\n");
    now(3, 0, 0);
    source.stop();
    auto_cpu_timer target(second_out, 4, "%t");

    // Assignment takes the stopped flag and frozen times (3.0 s) along with the stream, so the
    // report at 10 s goes to first_out as 3.0 and second_out stays empty.
    target = source;
    EXPECT_TRUE(target.is_stopped());
    EXPECT_EQ(target.places(), 1);
    EXPECT_EQ(&target.ostream(), &first_out);
    EXPECT_EQ(target.format_string(), "%w\n");
    now(10, 0, 0);
    target.report();
    EXPECT_EQ(first_out.str(), "3.0\n");
    EXPECT_EQ(second_out.str(), "");
}

} // namespace
