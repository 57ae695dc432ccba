// The clocks against the real time sources.
#include <velto/chrono.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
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
