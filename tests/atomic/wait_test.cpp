// wait, wait_for and the notifications: what reaches the platform, the null wait state's polling path,
// and real sleeps and wake-ups.
#include <tests/support/eventually.hpp>
#include "pool_layout.hpp"

#include <velto/atomic/detail/lock_pool.hpp>

#include <tests/support/import_patch.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace lock_pool = velto::atomics::detail::lock_pool;
namespace pool = velto::test::pool;
using pool::fake_address;
using pool::locked_bucket;
using velto::test::eventually;
using velto::test::import_patch;

namespace {

// What the fakes saw.
struct platform_calls {
    // Each entry is a condition variable handed to WakeConditionVariable or
    // WakeAllConditionVariable, in call order.
    std::vector<PCONDITION_VARIABLE> woken_one, woken_all;
    // These hold the arguments of the last SleepConditionVariableSRW call.
    PCONDITION_VARIABLE slept_on = nullptr;
    PSRWLOCK slept_with = nullptr;
    DWORD slept_ms = 0;
    ULONG sleep_flags = 0;
    // sleep_result is what fake_sleep returns. sleep_error becomes the last error only when that
    // result is FALSE.
    BOOL sleep_result = FALSE;
    DWORD sleep_error = ERROR_TIMEOUT;
    // Counts SwitchToThread calls. The null-state path is expected to yield once per wait.
    int yields = 0;
    bool lock_free_while_yielding = false;
    // The lock fake_switch_to_thread tries to take. lock_free_while_yielding records whether it
    // was free at that moment.
    PSRWLOCK lock_to_probe = nullptr;
    // Counter values handed out front first, one per QueryPerformanceCounter call.
    std::vector<LONGLONG> counter_readings;
};
// The fakes are plain WINAPI functions with no context, so they share this global. Each test
// resets it with g_calls = {}.
platform_calls g_calls;

VOID WINAPI fake_wake_one(PCONDITION_VARIABLE cv)
{
    g_calls.woken_one.push_back(cv);
}

VOID WINAPI fake_wake_all(PCONDITION_VARIABLE cv)
{
    g_calls.woken_all.push_back(cv);
}

// Returns at once without sleeping. The last error is set only on failure, so wait_for is checked
// to read it only then.
BOOL WINAPI fake_sleep(PCONDITION_VARIABLE cv, PSRWLOCK lock, DWORD ms, ULONG flags)
{
    g_calls.slept_on = cv;
    g_calls.slept_with = lock;
    g_calls.slept_ms = ms;
    g_calls.sleep_flags = flags;
    if (!g_calls.sleep_result)
        SetLastError(g_calls.sleep_error);
    return g_calls.sleep_result;
}

BOOL WINAPI fake_switch_to_thread()
{
    ++g_calls.yields;
    // The bucket lock must be free while the poller yields, or a notifier could never change the value.
    if (TryAcquireSRWLockExclusive(g_calls.lock_to_probe)) {
        g_calls.lock_free_while_yielding = true;
        ReleaseSRWLockExclusive(g_calls.lock_to_probe);
    }
    return TRUE;
}

// A counter running at 1 GHz that returns the scripted readings in turn.
BOOL WINAPI fake_frequency(LARGE_INTEGER* f)
{
    // At 1 GHz one counter tick is one nanosecond, so the scripted readings read directly as
    // elapsed nanoseconds.
    f->QuadPart = 1000000000;
    return TRUE;
}

// Each call consumes one reading. Tests check that the queue ends empty, which means exactly two
// reads per wait_for.
BOOL WINAPI fake_counter(LARGE_INTEGER* c)
{
    c->QuadPart = g_calls.counter_readings.front();
    g_calls.counter_readings.erase(g_calls.counter_readings.begin());
    return TRUE;
}

} // namespace

// Addresses 2 to 13 give a list of 12, so lookups use the vectorised search. held[3] is address 5
// and held[11] is address 13.
TEST(Notify, WakesOnlyTheWaitStateOfTheNotifiedAddress)
{
    locked_bucket b(0x30);
    g_calls = {};
    import_patch one(pool::pool_module(), "kernel32.dll", "WakeConditionVariable", &fake_wake_one);
    import_patch all(pool::pool_module(), "kernel32.dll", "WakeAllConditionVariable", &fake_wake_all);

    // No list yet, then a list without the address: nothing to wake.
    lock_pool::notify_one(b.vls(), fake_address(1));
    lock_pool::notify_all(b.vls(), fake_address(1));
    std::vector<lock_pool::wait_state*> held;
    for (std::uintptr_t n = 2; n < 14; ++n)
        held.push_back(lock_pool::allocate_wait_state(b.vls(), fake_address(n)));
    lock_pool::notify_one(b.vls(), fake_address(1));
    lock_pool::notify_all(b.vls(), fake_address(1));
    EXPECT_TRUE(g_calls.woken_one.empty());
    EXPECT_TRUE(g_calls.woken_all.empty());

    lock_pool::notify_one(b.vls(), fake_address(5));
    lock_pool::notify_all(b.vls(), fake_address(13));
    ASSERT_EQ(g_calls.woken_one.size(), 1u);
    ASSERT_EQ(g_calls.woken_all.size(), 1u);
    // notify_one wakes through WakeConditionVariable and notify_all through
    // WakeAllConditionVariable, each on the notified address's own condition variable.
    EXPECT_EQ(g_calls.woken_one[0], &pool::view(held[3]).cond);
    EXPECT_EQ(g_calls.woken_all[0], &pool::view(held[11]).cond);

    for (lock_pool::wait_state* w : held)
        lock_pool::free_wait_state(b.vls(), w);
}

TEST(Wait, SleepsOnTheWaitStateWithTheBucketLockAndNoTimeLimit)
{
    locked_bucket b(0x31);
    lock_pool::wait_state* w = lock_pool::allocate_wait_state(b.vls(), fake_address(1));
    g_calls = {};
    g_calls.sleep_result = TRUE;
    {
        import_patch sleep(pool::pool_module(), "kernel32.dll", "SleepConditionVariableSRW", &fake_sleep);
        lock_pool::wait(b.vls(), w);
    }
    EXPECT_EQ(g_calls.slept_on, &pool::view(w).cond);
    EXPECT_EQ(g_calls.slept_with, &b.get().lock);
    // An untimed wait passes INFINITE, and flags 0 requests an exclusive SRW lock.
    EXPECT_EQ(g_calls.slept_ms, INFINITE);
    EXPECT_EQ(g_calls.sleep_flags, 0u) << "the bucket lock is exclusive";
    lock_pool::free_wait_state(b.vls(), w);
}

// The millisecond count is ceil(ns / 1e6), capped at 4294967294, one below INFINITE, so a finite
// timeout never becomes endless. For example, 1000001 ns is 1.000001 ms and becomes 2, while
// negative values give 0.
TEST(WaitFor, RoundsTheTimeoutUpToMillisecondsBelowInfinite)
{
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::int64_t ns;
        DWORD ms;
    } cases[] = {
        {0, 0},
        {1, 1},
        {999999, 1},
        {1000000, 1},
        {1000001, 2},
        {1500000000, 1500},
        {4294967293000000, 4294967293u},
        {4294967293000001, 4294967294u},
        {4294967294000000, 4294967294u},
        {std::int64_t{1} << 62, 4294967294u},
        {max, 4294967294u},
        {-1, 0}, // negative timeouts wait zero milliseconds
        {std::numeric_limits<std::int64_t>::min(), 0},
    };
    locked_bucket b(0x32);
    lock_pool::wait_state* w = lock_pool::allocate_wait_state(b.vls(), fake_address(1));
    import_patch sleep(pool::pool_module(), "kernel32.dll", "SleepConditionVariableSRW", &fake_sleep);
    for (const auto& c : cases) {
        g_calls = {};
        // After the reset, fake_sleep fails with ERROR_TIMEOUT, so each call reports a time-out.
        // Only the arguments matter here.
        EXPECT_TRUE(lock_pool::wait_for(b.vls(), w, c.ns));
        EXPECT_EQ(g_calls.slept_ms, c.ms) << c.ns << " ns";
        EXPECT_EQ(g_calls.slept_on, &pool::view(w).cond);
        EXPECT_EQ(g_calls.slept_with, &b.get().lock);
    }
    lock_pool::free_wait_state(b.vls(), w);
}

// wait_for reports a time-out only when the sleep returns FALSE and the last error is
// ERROR_TIMEOUT. Success, or failure with any other error, counts as a wake-up.
TEST(WaitFor, ReportsATimeOutOnlyForTheTimeOutError)
{
    const struct {
        BOOL result;
        DWORD error;
        bool timed_out;
    } cases[] = {
        {FALSE, ERROR_TIMEOUT, true},
        {TRUE, ERROR_TIMEOUT, false},
        {FALSE, ERROR_INVALID_PARAMETER, false},
        {FALSE, ERROR_NOT_ENOUGH_MEMORY, false},
    };
    locked_bucket b(0x33);
    lock_pool::wait_state* w = lock_pool::allocate_wait_state(b.vls(), fake_address(1));
    import_patch sleep(pool::pool_module(), "kernel32.dll", "SleepConditionVariableSRW", &fake_sleep);
    for (const auto& c : cases) {
        g_calls = {};
        g_calls.sleep_result = c.result;
        g_calls.sleep_error = c.error;
        SetLastError(c.error); // a stale error must not turn a wake-up into a time-out
        EXPECT_EQ(lock_pool::wait_for(b.vls(), w, 1000000), c.timed_out)
            << "result " << c.result << ", error " << c.error;
    }
    lock_pool::free_wait_state(b.vls(), w);
}

// With no wait state, wait releases the bucket lock, yields once and takes the lock back. The
// caller's loop then rechecks the value.
TEST(NullWaitState, WaitYieldsOnceWithTheBucketLockReleased)
{
    locked_bucket b(0x34);
    g_calls = {};
    g_calls.lock_to_probe = &b.get().lock;
    {
        import_patch yield(pool::pool_module(), "kernel32.dll", "SwitchToThread", &fake_switch_to_thread);
        lock_pool::wait(b.vls(), nullptr);
    }
    EXPECT_EQ(g_calls.yields, 1);
    EXPECT_TRUE(g_calls.lock_free_while_yielding);
    EXPECT_FALSE(TryAcquireSRWLockExclusive(&b.get().lock)) << "the lock is held again on return";

    // Freeing and notifying with nothing allocated are no-ops.
    lock_pool::free_wait_state(b.vls(), nullptr);
    lock_pool::notify_one(b.vls(), fake_address(1));
    lock_pool::notify_all(b.vls(), fake_address(1));
    EXPECT_EQ(b.list(), nullptr);
}

// The counter is read before and after the yield, and the wait times out when elapsed >= timeout:
// 500 ns after 499 ns does not time out, while 500 after 500 does. Zero and negative timeouts time
// out even with nothing elapsed.
TEST(NullWaitState, WaitForTimesOutOnlyWhenTheYieldLastedTheTimeout)
{
    const struct {
        std::int64_t timeout_ns;
        LONGLONG elapsed_ns;
        bool timed_out;
    } cases[] = {
        {500, 499, false},
        {500, 500, true},
        {500, 501, true},
        {0, 0, true},
        {-5, 0, true},
        {std::int64_t{1} << 62, 1000000000, false},
    };
    locked_bucket b(0x35);
    import_patch frequency(pool::pool_module(), "kernel32.dll", "QueryPerformanceFrequency", &fake_frequency);
    import_patch counter(pool::pool_module(), "kernel32.dll", "QueryPerformanceCounter", &fake_counter);
    import_patch yield(pool::pool_module(), "kernel32.dll", "SwitchToThread", &fake_switch_to_thread);
    for (const auto& c : cases) {
        g_calls = {};
        g_calls.lock_to_probe = &b.get().lock;
        // The two readings are before and after the yield, 7000 ns apart from the start.
        g_calls.counter_readings = {7000, 7000 + c.elapsed_ns};
        EXPECT_EQ(lock_pool::wait_for(b.vls(), nullptr, c.timeout_ns), c.timed_out)
            << c.timeout_ns << " ns after " << c.elapsed_ns << " ns";
        EXPECT_EQ(g_calls.yields, 1);
        EXPECT_TRUE(g_calls.lock_free_while_yielding);
        EXPECT_TRUE(g_calls.counter_readings.empty());
    }
}

// These are real sleeps on the platform. Zero and negative timeouts return timed-out at once, and
// 20 ms ends within the support header's patience.
TEST(WaitFor, TimesOutForRealWhenNobodyNotifies)
{
    locked_bucket b(0x36);
    lock_pool::wait_state* w = lock_pool::allocate_wait_state(b.vls(), fake_address(1));
    EXPECT_TRUE(lock_pool::wait_for(b.vls(), w, 0));
    EXPECT_TRUE(lock_pool::wait_for(b.vls(), w, -1000));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(lock_pool::wait_for(b.vls(), w, 20000000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, velto::test::patience);
    lock_pool::free_wait_state(b.vls(), w);
}

// A wake sent while nobody sleeps is lost, so the 50 ms wait that follows runs to its time-out.
TEST(WaitFor, ANotificationSentWhileNobodySleepsIsNotRemembered)
{
    locked_bucket b(0x37);
    lock_pool::wait_state* w = lock_pool::allocate_wait_state(b.vls(), fake_address(1));
    lock_pool::notify_one(b.vls(), fake_address(1));
    lock_pool::notify_all(b.vls(), fake_address(1));
    EXPECT_TRUE(lock_pool::wait_for(b.vls(), w, 50000000));
    lock_pool::free_wait_state(b.vls(), w);
}

// 2^62 ns is far beyond the platform's longest finite sleep; clamped, it is still a sleep that a
// notification ends (not an immediate time-out, not an endless wait).
TEST(WaitFor, AHugeTimeoutStillEndsByNotification)
{
    static int value = 0;
    constexpr std::size_t hash = 0x38;
    std::atomic<bool> waiting{false};
    std::atomic<int> outcome{-1};
    std::thread waiter([&] {
        void* vls = lock_pool::short_lock(hash);
        lock_pool::wait_state* w = lock_pool::allocate_wait_state(vls, &value);
        // waiting is set while the waiter still holds the bucket lock, which it gives up only
        // inside wait_for. The main thread's locked_bucket therefore gets in only once the waiter
        // sleeps, so the notification cannot be missed.
        waiting = true;
        bool timed_out = false;
        while (value == 0 && !timed_out)
            timed_out = lock_pool::wait_for(vls, w, std::int64_t{1} << 62);
        outcome = timed_out ? 1 : 0;
        lock_pool::free_wait_state(vls, w);
        lock_pool::unlock(vls);
    });
    ASSERT_TRUE(eventually([&] { return waiting.load(); }));
    // This pause gives a timeout wrongly clamped to zero, or an immediate return, time to show up
    // as a set outcome.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(outcome, -1) << "the waiter returned before any notification";
    {
        locked_bucket b(hash);
        value = 1;
        // The value changes and the notification goes out under the bucket lock, so the waiter's
        // recheck sees value == 1.
        lock_pool::notify_one(b.vls(), &value);
    }
    EXPECT_TRUE(eventually([&] { return outcome.load() != -1; }));
    waiter.join();
    // 0 means the loop ended because value changed, not because wait_for reported a time-out.
    EXPECT_EQ(outcome, 0) << "woken, not timed out";
}
