/*
 * Tests cpu_timer: the bounds of real elapsed times, the arithmetic of stop, resume and start,
 * copies and moves, the -1 markers left by failed platform reads, format, and the conversion of
 * counter ticks to nanoseconds. The real-clock test checks only bounds and that wall time
 * advances; CpuTimerFaked chooses every sample through fake_platform's state. The frequency cases
 * run through EXPECT_EXIT, each in a child process that exits with 0 when its wall time matches.
 */
#include "fake_platform.hpp"

#include <velto/timer/cpu_timer.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <utility>

using velto::timer::cpu_timer;
using velto::timer::cpu_times;

namespace {

constexpr std::int64_t ns_per_s = 1000000000;
constexpr std::int64_t ns_per_ms = 1000000;

// A tuple lets EXPECT_EQ compare and print all three fields at once. The braced lists passed to
// fields are cpu_times values in the order wall, user, system.
std::tuple<std::int64_t, std::int64_t, std::int64_t> fields(const cpu_times& t)
{
    return {t.wall, t.user, t.system};
}

TEST(CpuTimer, RealElapsedIsSmallNonNegativeAndKeepsRunning)
{
    cpu_timer t;
    const cpu_times first = t.elapsed();
    EXPECT_FALSE(t.is_stopped());
    EXPECT_GE(first.wall, 0);
    EXPECT_LT(first.wall, 10 * ns_per_s);
    EXPECT_GE(first.user, 0);
    EXPECT_GE(first.system, 0);

    // Still running: the wall time moves on.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Spins until a later sample shows more wall time. It gives up after five seconds, so a
    // counter that never advances fails the next check instead of hanging.
    while (t.elapsed().wall <= first.wall && std::chrono::steady_clock::now() < give_up) {
    }
    EXPECT_GT(t.elapsed().wall, first.wall);
    EXPECT_FALSE(t.is_stopped());
}

// Every sample the timer takes comes from the fakes. The DLL reads the real counter frequency on its
// first sample, so wall times are set as whole multiples of it.
class CpuTimerFaked : public ::testing::Test {
protected:
    void now(std::int64_t wall_s, std::int64_t user_ms, std::int64_t kernel_ms)
    {
        timer_test::state.counter = wall_s * frequency_;
        timer_test::state.user_units = user_ms * 10000;
        timer_test::state.kernel_units = kernel_ms * 10000;
    }

    static std::int64_t real_frequency()
    {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }

    timer_test::fake_counter_and_times fakes_;
    // Only the counter and the process times are faked here, so the DLL's own frequency read
    // returns this same real value.
    std::int64_t frequency_ = real_frequency();
};

TEST_F(CpuTimerFaked, StopResumeAndStartArithmetic)
{
    now(100, 1000, 500);
    cpu_timer t;

    now(102, 1750, 500);
    // The timer started at 100 s, 1000 ms user and 500 ms kernel; at 102 s, 1750 ms and 500 ms,
    // that is 2 s, 750 ms and 0.
    EXPECT_EQ(fields(t.elapsed()), fields({2 * ns_per_s, 750 * ns_per_ms, 0}));
    EXPECT_FALSE(t.is_stopped());

    now(103, 2000, 1000);
    t.stop();
    EXPECT_TRUE(t.is_stopped());
    const auto frozen = fields({3 * ns_per_s, 1000 * ns_per_ms, 500 * ns_per_ms});
    // Stopped at 103 s, 2000 ms and 1000 ms, which freezes 3 s, 1000 ms and 500 ms.
    EXPECT_EQ(fields(t.elapsed()), frozen);

    // Time spent stopped counts for nothing; a second stop changes nothing.
    now(110, 5000, 2000);
    EXPECT_EQ(fields(t.elapsed()), frozen);
    t.stop();
    EXPECT_EQ(fields(t.elapsed()), frozen);

    t.resume();
    EXPECT_FALSE(t.is_stopped());
    EXPECT_EQ(fields(t.elapsed()), frozen);
    now(112, 5250, 2000);
    const auto resumed = fields({5 * ns_per_s, 1250 * ns_per_ms, 500 * ns_per_ms});
    // Resumed at 110 s, 5000 ms and 2000 ms. Sampled at 112 s, 5250 ms and 2000 ms, that adds 2 s,
    // 250 ms and 0 to the frozen times.
    EXPECT_EQ(fields(t.elapsed()), resumed);

    // resume on a running timer changes nothing.
    t.resume();
    EXPECT_EQ(fields(t.elapsed()), resumed);
    t.stop();
    EXPECT_EQ(fields(t.elapsed()), resumed);

    // start restarts from zero, running, whatever came before.
    t.start();
    EXPECT_FALSE(t.is_stopped());
    now(113, 5300, 2100);
    // Restarted at 112 s, 5250 ms and 2000 ms, then sampled at 113 s, 5300 ms and 2100 ms: 1 s, 50
    // ms and 100 ms.
    EXPECT_EQ(fields(t.elapsed()), fields({1 * ns_per_s, 50 * ns_per_ms, 100 * ns_per_ms}));
}

TEST_F(CpuTimerFaked, HalfSecondCounterValueGivesExactNanoseconds)
{
    // Only an even frequency makes f / 2 exactly half a second, which is what the exact expected
    // value needs.
    if (frequency_ % 2 != 0)
        GTEST_SKIP() << "odd counter frequency " << frequency_ << ": see CpuTimerFrequencyDeathTest";
    timer_test::state.counter = 0;
    cpu_timer t;
    timer_test::state.counter = 3 * frequency_ + frequency_ / 2;
    EXPECT_EQ(t.elapsed().wall, 3500000000);
}

TEST_F(CpuTimerFaked, CopiesAndMovesTakeTimesAndStoppedFlag)
{
    now(0, 0, 0);
    cpu_timer stopped;
    now(4, 300, 100);
    stopped.stop();
    const auto frozen = fields({4 * ns_per_s, 300 * ns_per_ms, 100 * ns_per_ms});

    now(1, 0, 0);
    cpu_timer running;
    now(6, 400, 200);
    // The running timer started at 1 s, so at the current 6 s sample it shows 5 s. A copy of it
    // keeps that start and shows the same value.
    const auto running_elapsed = fields({5 * ns_per_s, 400 * ns_per_ms, 200 * ns_per_ms});

    cpu_timer copied(stopped);
    EXPECT_TRUE(copied.is_stopped());
    EXPECT_EQ(fields(copied.elapsed()), frozen);

    cpu_timer moved(std::move(copied));
    EXPECT_TRUE(moved.is_stopped());
    EXPECT_EQ(fields(moved.elapsed()), frozen);

    cpu_timer assigned;
    assigned = running;
    EXPECT_FALSE(assigned.is_stopped());
    EXPECT_EQ(fields(assigned.elapsed()), running_elapsed);

    assigned = std::move(moved);
    EXPECT_TRUE(assigned.is_stopped());
    EXPECT_EQ(fields(assigned.elapsed()), frozen);
}

TEST_F(CpuTimerFaked, UnreadableProcessTimesGiveMinusOneInTheSample)
{
    now(0, 0, 0);
    timer_test::state.times_ok = false;
    // Built while the process times are unreadable, so its start sample holds the -1 marker for
    // user and system.
    cpu_timer both_failed;
    timer_test::state.times_ok = true;
    cpu_timer start_ok;  // user and system 0

    now(2, 700, 300);
    timer_test::state.times_ok = false;
    // Both samples failed: the differences are 0, the wall time is still exact.
    EXPECT_EQ(fields(both_failed.elapsed()), fields({2 * ns_per_s, 0, 0}));
    // Only the end sample failed: what remains is its -1 marker.
    EXPECT_EQ(fields(start_ok.elapsed()), fields({2 * ns_per_s, -1, -1}));
}

TEST_F(CpuTimerFaked, UnreadableCounterGivesMinusOneInTheSample)
{
    now(0, 0, 0);
    timer_test::state.counter_ok = false;
    // Built while the counter is unreadable, so its start sample holds the -1 marker for wall
    // time.
    cpu_timer both_failed;
    timer_test::state.counter_ok = true;
    cpu_timer start_ok;  // wall 0

    now(2, 700, 300);
    timer_test::state.counter_ok = false;
    EXPECT_EQ(fields(both_failed.elapsed()), fields({0, 700 * ns_per_ms, 300 * ns_per_ms}));
    EXPECT_EQ(fields(start_ok.elapsed()), fields({-1, 700 * ns_per_ms, 300 * ns_per_ms}));
    // No usable wall time: the percentage is not given.
    EXPECT_EQ(both_failed.format(1, "%w %p"), "0.0 n/a");
}

TEST_F(CpuTimerFaked, FormatMembersReportElapsed)
{
    now(0, 0, 0);
    cpu_timer t;
    now(3, 1000, 500);
    // 3 s wall, with 1.0 s user plus 0.5 s system, is 1.5 s CPU and 50.0%. With no argument,
    // format uses six places.
    EXPECT_EQ(t.format(3), " 3.000s wall, 1.000s user + 0.500s system = 1.500s CPU (50.0%)\n");
    EXPECT_EQ(t.format(), " 3.000000s wall, 1.000000s user + 0.500000s system = 1.500000s CPU (50.0%)\n");
    EXPECT_EQ(t.format(2, "%t of %w"), "1.50 of 3.00");
    EXPECT_FALSE(t.is_stopped());
}

// The counter frequency is read once per process, so each case runs in a child process of its own
// whose frequency read is faked before the timer's first sample.
struct frequency_case {
    const char* name;
    bool frequency_ok;
    std::int64_t frequency;
    // Counter values for the timer's start sample and for its elapsed sample.
    std::int64_t start_count;
    std::int64_t end_count;
    // The wall time in nanoseconds that the child must compute for it to exit with 0.
    std::int64_t expected_wall;
};

[[noreturn]] void run_frequency_case(const frequency_case& c)
{
    timer_test::fake_counter_and_times fakes;
    // Patched in the child before its first sample, so the timer's one read of the frequency goes
    // through the fake.
    velto::test::import_patch frequency(timer_test::timer_module(), "kernel32.dll", "QueryPerformanceFrequency",
                                        &timer_test::fake_query_frequency);
    timer_test::state.frequency_ok = c.frequency_ok;
    timer_test::state.frequency = c.frequency;
    timer_test::state.counter = c.start_count;
    cpu_timer t;
    timer_test::state.counter = c.end_count;
    const std::int64_t wall = t.elapsed().wall;
    std::fprintf(stderr, "wall %lld, expected %lld\n", static_cast<long long>(wall),
                 static_cast<long long>(c.expected_wall));
    // Exits with 0 only on a match. The line on stderr shows both values when a case fails.
    std::exit(wall == c.expected_wall ? 0 : 1);
}

TEST(CpuTimerFrequencyDeathTest, WallTimeFromCounterAndFrequency)
{
    // 10000000 * 86400 * 365 ticks is 31536000 s, which is 31536000000000000 ns. That fits in
    // int64, but ticks times 10^9 would not.
    constexpr std::int64_t year_at_10mhz = 10000000LL * 86400 * 365;
    // With odd f, f / 2 is 1789772 ticks, which is 499999860.3 ns; it is truncated, giving
    // 3499999860 ns. A frequency of zero or less, or a failed read, gives a wall time of 0.
    const frequency_case cases[] = {
        {"3 * f + f / 2, even f", true, 10000000, 0, 35000000, 3500000000},
        {"3 * f + f / 2, odd f: the remainder term truncates", true, 3579545, 0, 3 * 3579545 + 3579545 / 2,
         3499999860},
        {"a year of counts: no overflow", true, 10000000, 0, year_at_10mhz, 31536000000000000},
        {"half a second after a year", true, 10000000, year_at_10mhz, year_at_10mhz + 5000000, 500000000},
        {"zero frequency: no wall time, no division", true, 0, 0, 35000000, 0},
        {"negative frequency: no wall time", true, -10000000, 0, 35000000, 0},
        {"unreadable frequency: no wall time", false, 10000000, 0, 35000000, 0},
    };
    for (const frequency_case& c : cases)
        EXPECT_EXIT(run_frequency_case(c), ::testing::ExitedWithCode(0), "") << c.name;
}

} // namespace
