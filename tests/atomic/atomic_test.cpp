// The header-only front end: atomic objects of any trivially copyable type on top of the lock pool.
#include <tests/support/eventually.hpp>

#include <velto/atomic/atomic.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using velto::atomics::atomic;
using velto::test::eventually;

namespace {

// Thirty-two bytes wide, so atomic<quad> is expected to report itself as not lock-free and to go
// through the lock pool; the static_assert below fixes that size.
struct quad {
    std::uint64_t a, b, c, d;
};
static_assert(sizeof(quad) == 32);

// Field-by-field equality, which EXPECT_EQ needs in order to compare quads; it looks only at the
// four members.
bool operator==(const quad& x, const quad& y)
{
    return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d;
}

// Lets gtest print quads in failure messages and lets the compare-exchange cases name their
// initial and expected values.
std::ostream& operator<<(std::ostream& os, const quad& q)
{
    return os << '{' << q.a << ',' << q.b << ',' << q.c << ',' << q.d << '}';
}

// A quad with all four words equal to v; the tearing test treats a value as whole exactly when
// every word matches its first word.
quad all(std::uint64_t v)
{
    return {v, v, v, v};
}

// Seven padding bytes after tag; make() fills them with a chosen byte.
struct padded {
    char tag;
    std::uint64_t value;
};

// The memset comes first so the bytes between tag and value hold the chosen byte, which member
// assignment alone would not set; make('x', 1, 0xAA) and make('x', 1, 0x55) have equal members but
// different padding.
padded make(char tag, std::uint64_t value, unsigned char padding)
{
    padded p;
    std::memset(&p, padding, sizeof p);
    p.tag = tag;
    p.value = value;
    return p;
}

} // namespace

TEST(Atomic, LoadStoreAndExchange)
{
    atomic<quad> q;
    // A default-constructed atomic<quad> must read as all zeros, not as leftover memory.
    EXPECT_EQ(q.load(), all(0)) << "default construction value-initialises";
    EXPECT_FALSE(q.is_lock_free());
    static_assert(!atomic<quad>::is_always_lock_free);

    q.store({1, 2, 3, 4});
    EXPECT_EQ(q.load(std::memory_order_acquire), (quad{1, 2, 3, 4}));
    // exchange hands back the value it replaced, not the new one.
    EXPECT_EQ(q.exchange(all(7)), (quad{1, 2, 3, 4}));
    // The conversion operator and the assignment below are the load and store spellings, checked
    // to reach the same stored value.
    EXPECT_EQ(static_cast<quad>(q), all(7));
    q = all(9);
    EXPECT_EQ(q.load(), all(9));

    atomic<quad> initialised{all(5)};
    EXPECT_EQ(initialised.load(), all(5));
}

TEST(Atomic, CompareExchangeReplacesOnlyTheExpectedValue)
{
    // In the two rows expected to fail, expected differs from initial in a single word, the last
    // or the first, so a comparison that skipped part of the 32 bytes would replace wrongly.
    const struct {
        quad initial, expected, desired;
        bool replaced;
    } cases[] = {
        {all(1), all(1), all(2), true},
        {all(1), {1, 1, 1, 2}, all(2), false},
        {{0, 0, 0, 0}, {1, 0, 0, 0}, all(3), false},
        {{5, 6, 7, 8}, {5, 6, 7, 8}, {8, 7, 6, 5}, true},
    };
    // Both forms run against the same table; the test expects the weak form to succeed on its
    // first attempt whenever the values match.
    for (bool weak : {false, true}) {
        for (const auto& c : cases) {
            atomic<quad> q{c.initial};
            quad expected = c.expected;
            const bool replaced = weak ? q.compare_exchange_weak(expected, c.desired)
                                       : q.compare_exchange_strong(expected, c.desired, std::memory_order_acq_rel,
                                                                   std::memory_order_acquire);
            EXPECT_EQ(replaced, c.replaced) << c.initial << " expecting " << c.expected;
            EXPECT_EQ(q.load(), c.replaced ? c.desired : c.initial);
            // On success expected already equalled initial; on failure it is overwritten with the
            // value found, so it equals initial either way.
            EXPECT_EQ(expected, c.initial) << "expected holds the value found";
        }
    }
}

TEST(Atomic, PaddingBytesDoNotTakePartInComparisons)
{
    // The stored value and expected differ only in padding (0xAA against 0x55), yet the exchange
    // must succeed.
    atomic<padded> p{make('x', 1, 0xAA)};
    padded expected = make('x', 1, 0x55);
    EXPECT_TRUE(p.compare_exchange_strong(expected, make('y', 2, 0x11)));
    EXPECT_EQ(p.load().tag, 'y');
    EXPECT_EQ(p.load().value, 2u);

    // Equal up to padding means unchanged: the waiter must time out, not see a change.
    EXPECT_FALSE(p.wait_for(make('y', 2, 0x77), std::chrono::milliseconds(20)));
    p.wait(make('z', 2, 0x77)); // differs: returns at once
}

TEST(Atomic, ConcurrentUpdatesOfA32ByteValueAreNeverTorn)
{
    // Four writers times 5000 increments gives a final value of all(20000) when no increment is
    // lost.
    constexpr int writers = 4;
    constexpr int increments = 5000;
    atomic<quad> q{all(0)};
    std::atomic<bool> writing{true};
    std::atomic<int> torn{0};

    std::vector<std::thread> threads;
    for (int i = 0; i < writers; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < increments; ++n) {
                quad seen = q.load();
                // A failed weak exchange refreshes seen with the current value, so the retry
                // builds on the latest count instead of overwriting another writer's increment.
                while (!q.compare_exchange_weak(seen, all(seen.a + 1))) {
                }
            }
        });
    }
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            // Readers keep sampling until every writer has joined; writing is cleared only after
            // those joins.
            while (writing) {
                const quad seen = q.load();
                // A load that overlapped a store could mix words from two values, and then some
                // word would differ from a.
                if (!(seen == all(seen.a)))
                    ++torn;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    writing = false;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(q.load(), all(writers * increments));
    EXPECT_EQ(torn.load(), 0);
}

TEST(Atomic, OperationsTakeTheBucketOfTheHashedAddress)
{
    namespace lock_pool = velto::atomics::detail::lock_pool;
    atomic<quad> q{all(1)};
    // The test thread takes the bucket that q's address hashes to; a load of q must then block on
    // that same lock.
    void* vls = lock_pool::short_lock(velto::atomics::detail::hash_address(&q));
    std::atomic<bool> loaded{false};
    std::thread reader([&] {
        q.load();
        loaded = true;
    });
    // Gives the reader time to reach the lock; loaded still false afterwards shows the load is
    // waiting on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(loaded) << "load ran while its bucket was held";
    lock_pool::unlock(vls);
    EXPECT_TRUE(eventually([&] { return loaded.load(); }));
    reader.join();
}

TEST(Atomic, WaitersWakeOnceANotifierChangesTheValue)
{
    // Four waiters block on all(0) and must still be blocked after 50 ms; each counts itself only
    // if it then sees the stored all(1).
    atomic<quad> q{all(0)};
    constexpr int waiters = 4;
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i) {
        threads.emplace_back([&] {
            q.wait(all(0));
            if (q.load() == all(1))
                ++woken;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(woken.load(), 0);
    // The value changes before the notify, so every waiter that wakes finds something other than
    // all(0).
    q.store(all(1));
    q.notify_all();
    EXPECT_TRUE(eventually([&] { return woken.load() == waiters; }));
    for (std::thread& t : threads)
        t.join();

    // One waiter, one notify_one.
    std::thread single([&] { q.wait(all(1)); });
    // If single has not reached wait yet, the store of all(2) still ends it, because wait on
    // all(1) returns at once once the value differs.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    q.store(all(2));
    q.notify_one();
    single.join();
    EXPECT_EQ(q.load(), all(2));
}

// wait_for returns true when the value differs from its argument and false when the timeout ends
// with the value unchanged.
TEST(Atomic, WaitForReportsWhetherTheValueChanged)
{
    using namespace std::chrono_literals;
    atomic<quad> q{all(3)};

    // A value that already differs returns at once, however long the timeout.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(q.wait_for(all(2), 0ms));
    EXPECT_TRUE(q.wait_for(all(2), std::chrono::hours(1)));
    // Both calls together stay under patience, so the hour-long timeout was never slept.
    EXPECT_LT(std::chrono::steady_clock::now() - start, velto::test::patience);

    // Unchanged: zero, negative, short and fractional timeouts all end unchanged.
    EXPECT_FALSE(q.wait_for(all(3), 0ms));
    // A negative timeout behaves like zero and reports unchanged.
    EXPECT_FALSE(q.wait_for(all(3), -5s));
    EXPECT_FALSE(q.wait_for(all(3), 20ms));
    // A floating-point duration of 0.02 s, which wait_for must convert like the 20 ms integer one.
    EXPECT_FALSE(q.wait_for(all(3), std::chrono::duration<double>(0.02)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, velto::test::patience);

    // The longest timeout there is must neither overflow into an immediate return nor outlast a change.
    std::atomic<int> outcome{-1};
    std::thread waiter([&] { outcome = q.wait_for(all(3), std::chrono::hours::max()) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Still -1 after 50 ms means the waiter is blocked; an overflowed deadline would already have
    // returned 0.
    EXPECT_EQ(outcome.load(), -1);
    q.store(all(4));
    q.notify_one();
    EXPECT_TRUE(eventually([&] { return outcome.load() != -1; }));
    waiter.join();
    EXPECT_EQ(outcome.load(), 1);
}

TEST(AtomicHash, NeighbouringObjectsSpreadOverTheBuckets)
{
    // Strides from 1 byte up to 1 MiB, so both low and high address bits must feed the hash;
    // masking with 0xFF takes the bucket index the pool uses.
    for (std::uintptr_t stride : {1u, 8u, 24u, 32u, 64u, 4096u, 8192u, 65536u, 1048576u}) {
        std::set<std::size_t> buckets;
        // Where a program's heap typically lies.
#if UINTPTR_MAX > 0xFFFFFFFFu
        const std::uintptr_t base = 0x7FF612340000u;
#else
        const std::uintptr_t base = 0x00A40000u;
#endif // UINTPTR_MAX > 0xFFFFFFFFu
        for (std::uintptr_t i = 0; i < 256; ++i)
            buckets.insert(velto::atomics::detail::hash_address(
                               reinterpret_cast<const void*>(static_cast<std::uintptr_t>(base + i * stride))) &
                           0xFF);
        // About 162 for a random spread; a hash that ignored address bits would give a few.
        EXPECT_GE(buckets.size(), 140u) << "256 objects " << stride << " bytes apart";
    }
}
