// The clocks against the real time sources.
#include <velto/chrono.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <type_traits>

using namespace velto::chrono;
using velto::system::error_code;
using velto::system::throw_request;

TEST(Clocks, Traits)
{
    EXPECT_FALSE(system_clock::is_steady);
    EXPECT_TRUE(steady_clock::is_steady);
    EXPECT_TRUE(thread_clock::is_steady);
    EXPECT_TRUE(process_real_cpu_clock::is_steady);
    EXPECT_TRUE(process_user_cpu_clock::is_steady);
    EXPECT_TRUE(process_system_cpu_clock::is_steady);
    EXPECT_TRUE(process_cpu_clock::is_steady);
    static_assert(std::is_same_v<system_clock::period, std::ratio<1, 10000000>>);
    static_assert(std::is_same_v<steady_clock::period, std::nano>);
    static_assert(std::is_same_v<process_cpu_clock::rep, process_times>);
    static_assert(noexcept(steady_clock::now()));
    static_assert(!noexcept(steady_clock::now(std::declval<error_code&>())));
}

TEST(Clocks, TimeTConversions)
{
    using tp = system_clock::time_point;
    using d = system_clock::duration;
    EXPECT_EQ(system_clock::to_time_t(tp(d(15000000))), 1);
    EXPECT_EQ(system_clock::to_time_t(tp(d(-15000000))), -1);
    EXPECT_EQ(system_clock::to_time_t(tp(d(9999999))), 0);
    EXPECT_EQ(system_clock::from_time_t(1).time_since_epoch().count(), 10000000);
    EXPECT_EQ(system_clock::from_time_t(-2).time_since_epoch().count(), -20000000);
}

TEST(Clocks, SystemClockAgreesWithTheCRunTime)
{
    long long before = static_cast<long long>(std::time(nullptr));
    long long ours = system_clock::to_time_t(system_clock::now());
    long long after = static_cast<long long>(std::time(nullptr));
    EXPECT_GE(ours, before);
    EXPECT_LE(ours, after);
}

TEST(Clocks, EveryErrorCodeFormClearsThePreviousErrorOnSuccess)
{
    auto check = [](auto now_with_code) {
        error_code ec(5, velto::system::system_category());
        now_with_code(ec);
        EXPECT_FALSE(ec.failed());
        EXPECT_EQ(ec, error_code());
        now_with_code(throw_request()); // success with the sentinel touches nothing
    };
    check([](error_code& ec) { return system_clock::now(ec); });
    check([](error_code& ec) { return steady_clock::now(ec); });
    check([](error_code& ec) { return thread_clock::now(ec); });
    check([](error_code& ec) { return process_real_cpu_clock::now(ec); });
    check([](error_code& ec) { return process_user_cpu_clock::now(ec); });
    check([](error_code& ec) { return process_system_cpu_clock::now(ec); });
    check([](error_code& ec) { return process_cpu_clock::now(ec); });
}

TEST(Clocks, MonotonicAndCpuClocksAdvance)
{
    auto s0 = steady_clock::now();
    auto t0 = thread_clock::now();
    auto p0 = process_cpu_clock::now();
    volatile double sink = 0;
    for (int i = 0; i < 20000000; ++i)
        sink = sink + i * 0.5;
    auto s1 = steady_clock::now();
    auto t1 = thread_clock::now();
    auto p1 = process_cpu_clock::now();
    EXPECT_GT(s1, s0);
    EXPECT_GE(t1, t0);
    EXPECT_GT(s0.time_since_epoch().count(), 0);
    auto dp = (p1 - p0).count();
    EXPECT_GE(dp.user, 0);
    EXPECT_GE(dp.system, 0);
    EXPECT_GE(dp.real, 0);
    EXPECT_GT(process_user_cpu_clock::now().time_since_epoch().count() +
                  process_system_cpu_clock::now().time_since_epoch().count(),
              0);
}

namespace {

long long nanoseconds_of(const FILETIME& ft)
{
    return static_cast<long long>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) *
           100;
}

// The platform's own readings, in nanoseconds.
struct cpu_times {
    long long user, kernel;
};

cpu_times process_times_now()
{
    FILETIME creation, exit, kernel, user;
    EXPECT_TRUE(GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user));
    return {nanoseconds_of(user), nanoseconds_of(kernel)};
}

long long thread_time_now()
{
    FILETIME creation, exit, kernel, user;
    EXPECT_TRUE(GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user));
    return nanoseconds_of(user) + nanoseconds_of(kernel);
}

long long clock_now() { return static_cast<long long>(std::clock()) * 1000000; }

// Spends at least this much CPU time in the calling thread, by the platform's reading, nearly all of
// it in user mode (a reading is a system call, so readings are few).
void burn(std::chrono::milliseconds cpu)
{
    const long long until = thread_time_now() + std::chrono::nanoseconds(cpu).count();
    volatile double sink = 0;
    while (thread_time_now() < until)
        for (int i = 0; i < 5000000; ++i)
            sink = sink + i * 0.5;
}

template <class Read, class Source>
void expect_between_readings(const char* clock, Read read, Source source)
{
    const long long before = source();
    const long long ours = read();
    const long long after = source();
    EXPECT_LE(before, ours) << clock;
    EXPECT_LE(ours, after) << clock;
}

} // namespace

// Each CPU clock reads its own source: a reading lies between two readings of that source taken
// around it. The sources are first driven apart (user time far above kernel time, the process far
// above this thread, the process's real time past zero), so a constant clock or two swapped ones fail.
TEST(Clocks, CpuClocksReadTheirOwnPlatformSource)
{
    // Under Wine a loaded machine also adds kernel time (start-up, faults), so the other thread burns
    // until user time leads by a clear margin, within a bound.
    std::thread([] {
        burn(std::chrono::milliseconds(500));
        for (int i = 0; i < 40 && process_times_now().user < process_times_now().kernel + 300000000; ++i)
            burn(std::chrono::milliseconds(250));
    }).join();
    burn(std::chrono::milliseconds(50));

    const cpu_times process = process_times_now();
    const long long thread = thread_time_now();
    ASSERT_GT(thread, 0);
    ASSERT_GT(process.user + process.kernel, thread + 300000000) << "the other thread's time counts only for the process";
    ASSERT_GT(process.user, process.kernel + 100000000) << "user time must stand apart from kernel time";
    ASSERT_GT(clock_now(), 0);

    using namespace velto::chrono;
    auto ns = [](auto time_point) { return static_cast<long long>(time_point.time_since_epoch().count()); };
    expect_between_readings("thread_clock", [&] { return ns(thread_clock::now()); }, thread_time_now);
    expect_between_readings("process_user_cpu_clock", [&] { return ns(process_user_cpu_clock::now()); },
                            [] { return process_times_now().user; });
    expect_between_readings("process_system_cpu_clock", [&] { return ns(process_system_cpu_clock::now()); },
                            [] { return process_times_now().kernel; });
    expect_between_readings("process_real_cpu_clock", [&] { return ns(process_real_cpu_clock::now()); }, clock_now);

    const cpu_times before = process_times_now();
    const long long real_before = clock_now();
    const process_times all = process_cpu_clock::now().time_since_epoch().count();
    const long long real_after = clock_now();
    const cpu_times after = process_times_now();
    EXPECT_LE(real_before, all.real);
    EXPECT_LE(all.real, real_after);
    EXPECT_LE(before.user, all.user);
    EXPECT_LE(all.user, after.user);
    EXPECT_LE(before.kernel, all.system);
    EXPECT_LE(all.system, after.kernel);
}
