// Many threads waiting on many addresses that share buckets, woken by notifiers that change the
// values. Every hand-over below needs exactly one wake-up, so a lost wake-up leaves a thread asleep for
// good and the test fails at its deadline instead of passing slowly.
#include <tests/support/eventually.hpp>
#include "pool_layout.hpp"

#include <velto/atomic/detail/lock_pool.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace lock_pool = velto::atomics::detail::lock_pool;
namespace pool = velto::test::pool;

namespace {

constexpr std::chrono::minutes deadline{2};

// Joins the threads once all have finished; threads still asleep at the deadline mean a lost wake-up
// (or a deadlock), and as they can never be joined the process ends with a failure.
void join_or_fail(std::vector<std::thread>& threads, const std::atomic<int>& finished)
{
    const int count = static_cast<int>(threads.size());
    if (!velto::test::eventually([&] { return finished.load() == count; }, deadline)) {
        ADD_FAILURE() << count - finished.load() << " of " << count << " threads never woke up";
        std::fflush(stdout);
        std::_Exit(1);
    }
    for (std::thread& t : threads)
        t.join();
}

// Waits under the bucket lock while *value == old, following the pool's calling order.
void wait_while_equal(void* vls, const int& value, int old)
{
    lock_pool::wait_state* w = lock_pool::allocate_wait_state(vls, &value);
    while (value == old)
        lock_pool::wait(vls, w);
    lock_pool::free_wait_state(vls, w);
}

} // namespace

TEST(WaitNotifyStress, PingPongPairsOnAddressesSharingTwoBuckets)
{
    // 24 pairs; 12 addresses per bucket, so notifications search lists of 10 and more.
    constexpr int pairs = 24;
    constexpr int rounds = 2000;
    static int ball[pairs];
    auto hash_of = [](int pair) -> std::size_t { return pair % 2 == 0 ? 0x60 : 0x61; };
    auto notify = [](void* vls, int pair) {
        // One thread sleeps per hand-over: notify_one suffices, notify_all must work as well.
        if (pair % 4 < 2)
            lock_pool::notify_one(vls, &ball[pair]);
        else
            lock_pool::notify_all(vls, &ball[pair]);
    };

    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int pair = 0; pair < pairs; ++pair) {
        threads.emplace_back([&, pair] {
            for (int round = 0; round < rounds; ++round) {
                void* vls = lock_pool::short_lock(hash_of(pair));
                ball[pair] = 1;
                notify(vls, pair);
                wait_while_equal(vls, ball[pair], 1);
                lock_pool::unlock(vls);
            }
            ++finished;
        });
        threads.emplace_back([&, pair] {
            for (int round = 0; round < rounds; ++round) {
                void* vls = lock_pool::short_lock(hash_of(pair));
                wait_while_equal(vls, ball[pair], 0);
                ball[pair] = 0;
                notify(vls, pair);
                lock_pool::unlock(vls);
            }
            ++finished;
        });
    }
    join_or_fail(threads, finished);

    for (std::size_t hash : {0x60u, 0x61u}) {
        pool::locked_bucket b(hash);
        ASSERT_NE(b.list(), nullptr);
        EXPECT_EQ(b.list()->size, 0u) << "a wait state was never given back";
    }
}

TEST(WaitNotifyStress, BroadcastsWakeEveryWaiterOfTheAddress)
{
    // Per group: waiters report their arrival on one address and sleep on another, both in the same
    // bucket as every other group's; the group's notifier waits for all arrivals, then bumps the
    // generation and wakes its waiters with notify_all.
    constexpr int groups = 4;
    constexpr int waiters = 6;
    constexpr int rounds = 1000;
    constexpr std::size_t hash = 0x62;
    // A time-out in such a long timed wait means its wake-up was lost.
    constexpr std::int64_t long_wait_ns = std::int64_t{60} * 1000000000;
    struct group {
        int generation = 0;
        int arrivals = 0;
    };
    static group state[groups];

    std::atomic<int> finished{0}, timeouts{0};
    std::vector<std::thread> threads;
    for (int g = 0; g < groups; ++g) {
        for (int i = 0; i < waiters; ++i) {
            threads.emplace_back([&, g, i] {
                group& s = state[g];
                for (int round = 0; round < rounds; ++round) {
                    void* vls = lock_pool::short_lock(hash);
                    const int seen = s.generation;
                    ++s.arrivals;
                    lock_pool::notify_one(vls, &s.arrivals);
                    if (i % 2 == 0) {
                        wait_while_equal(vls, s.generation, seen);
                    } else {
                        lock_pool::wait_state* w = lock_pool::allocate_wait_state(vls, &s.generation);
                        while (s.generation == seen)
                            if (lock_pool::wait_for(vls, w, long_wait_ns))
                                ++timeouts;
                        lock_pool::free_wait_state(vls, w);
                    }
                    lock_pool::unlock(vls);
                }
                ++finished;
            });
        }
        threads.emplace_back([&, g] {
            group& s = state[g];
            for (int round = 1; round <= rounds; ++round) {
                void* vls = lock_pool::short_lock(hash);
                lock_pool::wait_state* w = lock_pool::allocate_wait_state(vls, &s.arrivals);
                while (s.arrivals < waiters * round)
                    lock_pool::wait(vls, w);
                lock_pool::free_wait_state(vls, w);
                ++s.generation;
                lock_pool::notify_all(vls, &s.generation);
                lock_pool::unlock(vls);
            }
            ++finished;
        });
    }
    join_or_fail(threads, finished);

    EXPECT_EQ(timeouts.load(), 0);
    for (const group& s : state) {
        EXPECT_EQ(s.generation, rounds);
        EXPECT_EQ(s.arrivals, waiters * rounds);
    }
    pool::locked_bucket b(hash);
    EXPECT_EQ(b.list()->size, 0u) << "a wait state was never given back";
}
