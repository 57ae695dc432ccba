// Atomic objects of 1, 2, 4 and 8 bytes: the processor's own instructions, the integral and pointer
// arithmetic, and waiting on them through the pool's wait states.
#include <tests/support/eventually.hpp>

#include <velto/atomic/atomic.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

using velto::atomics::atomic;
using velto::test::eventually;

namespace {

// pair32 is eight bytes made of 4-byte members; three and twelve have sizes the test expects to
// have no lock-free form.
struct pair32 {
    std::uint32_t low, high;
};
struct three {
    char a, b, c;
};
struct twelve {
    std::uint32_t a, b, c;
};

template <class T>
constexpr bool lock_free_v = atomic<T>::is_always_lock_free;

// Low byte of the address hash: the bucket a pool operation on the object would lock.
std::size_t bucket_of(const volatile void* object)
{
    return velto::atomics::detail::hash_address(object) & 0xFF;
}

// Holds the bucket lock that a pool operation on the object would need.
class bucket_held {
public:
    // Takes that bucket for the lifetime of the guard; the destructor releases it through the
    // handle.
    explicit bucket_held(const volatile void* object)
        : vls_(velto::atomics::detail::lock_pool::short_lock(bucket_of(object)))
    {
    }
    ~bucket_held() { velto::atomics::detail::lock_pool::unlock(vls_); }

private:
    void* vls_;
};

template <class T>
void expect_lock_free(bool expected, const char* name)
{
    // Value-initialised, so is_lock_free is asked of a real object and not only of the type.
    atomic<T> object{};
    EXPECT_EQ(atomic<T>::is_always_lock_free, expected) << name;
    EXPECT_EQ(object.is_lock_free(), expected) << name;
    if (expected) {
        // A lock-free object must sit at a multiple of its own size, for example an address
        // divisible by 8 for an 8-byte value.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&object) % sizeof(T), 0u) << name << " aligned to its size";
    }
}

} // namespace

TEST(NativeAtomic, LockFreeExactlyForSizesWithInstructions)
{
    // Every 1, 2, 4 and 8-byte type listed here must be lock-free, including float, double, a
    // struct and a pointer; three, twelve and long double must not be.
    expect_lock_free<bool>(true, "bool");
    expect_lock_free<char>(true, "char");
    expect_lock_free<std::int16_t>(true, "int16_t");
    expect_lock_free<int>(true, "int");
    expect_lock_free<float>(true, "float");
    expect_lock_free<std::int64_t>(true, "int64_t");
    expect_lock_free<std::uint64_t>(true, "uint64_t");
    expect_lock_free<double>(true, "double");
    expect_lock_free<pair32>(true, "two 32-bit words");
    expect_lock_free<void*>(true, "pointer");
    expect_lock_free<three>(false, "3 bytes");
    expect_lock_free<twelve>(false, "12 bytes");
    expect_lock_free<long double>(false, "long double");
    // An 8-byte struct of 4-byte members still gets an 8-byte aligned object (cmpxchg8b on i686).
    static_assert(alignof(atomic<pair32>) == 8);
    static_assert(alignof(atomic<std::int64_t>) == 8);
}

// A lock-free object must not need the pool: every operation completes while its bucket is held.
TEST(NativeAtomic, OperationsDoNotTakeTheBucketLock)
{
    atomic<std::int64_t> counter{40};
    atomic<pair32> pair{pair32{1, 2}};
    std::atomic<bool> done{false};
    // Written by the worker and read only after it has been joined.
    std::int64_t seen = 0;
    {
        bucket_held counter_bucket(&counter);
        // Bucket locks are not recursive: the pair's is taken only when it is another one.
        std::optional<bucket_held> pair_bucket;
        if (bucket_of(&pair) != bucket_of(&counter))
            pair_bucket.emplace(&pair);
        std::thread worker([&] {
            counter.store(41);
            counter.fetch_add(1);
            std::int64_t expected = 42;
            counter.compare_exchange_strong(expected, 43);
            // The strong exchange moved 42 to 43, so exchange returns 43 and the following load
            // sees 44: seen is 87.
            seen = counter.exchange(44) + counter.load();
            pair32 p = pair.load();
            pair.compare_exchange_weak(p, pair32{3, 4});
            done = true;
        });
        EXPECT_TRUE(eventually([&] { return done.load(); })) << "a lock-free operation waited for the pool";
        worker.join();
    }
    EXPECT_EQ(seen, 43 + 44);
    EXPECT_EQ(counter.load(), 44);
    EXPECT_EQ(pair.load().high, 4u);
}

template <class T>
void check_integral_arithmetic()
{
    // Tags each failure with the byte width of T.
    SCOPED_TRACE(sizeof(T));
    using limits = std::numeric_limits<T>;
    // Trace: 5+3=8, 8-2=6, 6&4=4, 4|3=7, 7^5=2; then ++ gives 3, a++ returns 3, --a gives 3, a--
    // returns 3 leaving 2, and the compound forms go 12, 7, 6, 15, 10.
    atomic<T> a{T(5)};
    EXPECT_EQ(a.fetch_add(T(3)), T(5));
    EXPECT_EQ(a.fetch_sub(T(2)), T(8));
    EXPECT_EQ(a.fetch_and(T(4)), T(6));
    EXPECT_EQ(a.fetch_or(T(3)), T(4));
    EXPECT_EQ(a.fetch_xor(T(5)), T(7));
    EXPECT_EQ(a.load(), T(2));
    EXPECT_EQ(++a, T(3));
    EXPECT_EQ(a++, T(3));
    EXPECT_EQ(--a, T(3));
    EXPECT_EQ(a--, T(3));
    EXPECT_EQ(a += T(10), T(12));
    EXPECT_EQ(a -= T(5), T(7));
    EXPECT_EQ(a &= T(6), T(6));
    EXPECT_EQ(a |= T(9), T(15));
    EXPECT_EQ(a ^= T(5), T(10));
    // Wrapping at both ends, as std::atomic does (and without undefined overflow for signed types).
    a.store(limits::max());
    EXPECT_EQ(++a, limits::min());
    EXPECT_EQ(a.fetch_sub(T(1), std::memory_order_relaxed), limits::min());
    EXPECT_EQ(a.load(std::memory_order_acquire), limits::max());
}

TEST(NativeAtomic, IntegralArithmeticForEveryWidth)
{
    check_integral_arithmetic<std::int8_t>();
    check_integral_arithmetic<std::uint8_t>();
    check_integral_arithmetic<std::int16_t>();
    check_integral_arithmetic<std::uint16_t>();
    check_integral_arithmetic<std::int32_t>();
    check_integral_arithmetic<std::uint32_t>();
    check_integral_arithmetic<std::int64_t>();
    check_integral_arithmetic<std::uint64_t>();
    // Carries cross the 32-bit halves of an 8-byte value (two registers on i686).
    atomic<std::uint64_t> wide{0xFFFFFFFFu};
    // 0xFFFFFFFF + 1 carries into the high word, giving 0x100000000; fetch_sub(2) returns that and
    // borrows back down to 0xFFFFFFFE.
    EXPECT_EQ(wide += 1, 0x100000000u);
    EXPECT_EQ(wide.fetch_sub(2), 0x100000000u);
    EXPECT_EQ(wide.load(), 0xFFFFFFFEu);
}

TEST(NativeAtomic, PointersMoveByElements)
{
    std::int64_t items[8] = {};
    atomic<std::int64_t*> p{items};
    // Arithmetic counts elements: fetch_add(3) moves 3 int64_t slots, 24 bytes. Trace: 3, 2, 6, 4,
    // 5, p-- returns 5 leaving 4, --p gives 3, and fetch_add(-3) returns to items.
    EXPECT_EQ(p.fetch_add(3), items);
    EXPECT_EQ(p.load(), items + 3);
    EXPECT_EQ(p.fetch_sub(1), items + 3);
    EXPECT_EQ(p += 4, items + 6);
    EXPECT_EQ(p -= 2, items + 4);
    EXPECT_EQ(++p, items + 5);
    EXPECT_EQ(p--, items + 5);
    EXPECT_EQ(--p, items + 3);
    EXPECT_EQ(p.fetch_add(-3), items + 3);
    EXPECT_EQ(p.load(), items);
}

TEST(NativeAtomic, CompareExchangeReportsTheValueFound)
{
    atomic<double> d{1.5};
    double expected = 2.5;
    // The failed exchange writes the value found, 1.5, into expected, so the next call with that
    // expected succeeds.
    EXPECT_FALSE(d.compare_exchange_strong(expected, 3.5));
    EXPECT_EQ(expected, 1.5);
    EXPECT_TRUE(d.compare_exchange_strong(expected, 3.5, std::memory_order_relaxed, std::memory_order_acquire));
    EXPECT_EQ(d.load(), 3.5);
    // The weak form may fail spuriously, never wrongly.
    expected = 3.5;
    while (!d.compare_exchange_weak(expected, 4.5, std::memory_order_acq_rel)) {
        // No other thread touches d, so a failure here can only be spurious and must leave
        // expected at 3.5.
        ASSERT_EQ(expected, 3.5);
    }
    EXPECT_EQ(d.load(), 4.5);
    EXPECT_EQ(d.exchange(0.25), 4.5);
}

// Concurrent read-modify-writes lose nothing and 8-byte loads never see half of a store (on i686 the
// halves are separate registers).
TEST(NativeAtomic, ConcurrentUpdatesLoseNothingAndAreNeverTorn)
{
    constexpr int threads = 4;
    constexpr int increments = 50000;
    atomic<std::uint64_t> counter{0};
    atomic<pair32> pair{pair32{0, ~0u}};
    std::atomic<bool> running{true};
    std::atomic<int> torn{0};

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < increments; ++i) {
                // Adding 0x100000001 raises both 32-bit halves by one, so any complete value has
                // equal halves; a load that saw half of an update would break that.
                counter.fetch_add(0x100000001u, std::memory_order_relaxed);
                // t * 0x10001 + i is distinct for each thread and iteration because i stays below
                // 0x10001; each store pairs v with ~v.
                const std::uint32_t v = static_cast<std::uint32_t>(t) * 0x10001u + static_cast<std::uint32_t>(i);
                pair.store(pair32{v, ~v});
            }
        });
    std::thread reader([&] {
        while (running) {
            const pair32 p = pair.load();
            const std::uint64_t c = counter.load();
            if (p.high != ~p.low || (c >> 32) != (c & 0xFFFFFFFFu))
                ++torn;
        }
    });
    for (auto& w : workers)
        w.join();
    running = false;
    reader.join();
    // 4 × 50000 = 200000 in each half of the counter.
    EXPECT_EQ(counter.load(), std::uint64_t(threads) * increments * 0x100000001u);
    EXPECT_EQ(torn.load(), 0);
}

TEST(NativeAtomic, WaitersWakeOnceANotifierChangesTheValue)
{
    atomic<int> flag{0};
    atomic<std::int64_t> wide{7};
    constexpr int waiters = 4;
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i)
        threads.emplace_back([&] {
            // Each waiter first waits for flag to leave 0, then for wide to leave 7, counting one
            // wake for each; four waiters give eight in total.
            flag.wait(0);
            if (flag.load() == 1)
                ++woken;
            wide.wait(7);
            ++woken;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(woken.load(), 0);
    flag.store(1);
    flag.notify_all();
    EXPECT_TRUE(eventually([&] { return woken.load() == waiters; }));
    // wide becomes 8 before the notify, so every waiter blocked on 7 finds it changed.
    ++wide;
    wide.notify_all();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(woken.load(), 2 * waiters);

    using namespace std::chrono_literals;
    // flag is 1 here, so waiting on 1 runs out its 20 ms and returns false, while waiting on 0
    // returns true at once.
    EXPECT_FALSE(flag.wait_for(1, 20ms));
    EXPECT_TRUE(flag.wait_for(0, 1h)) << "a value that differs returns at once";
    std::atomic<int> outcome{-1};
    // Blocked on 1 for up to an hour; fetch_add makes flag 2 and notify_one must wake it with
    // true.
    std::thread waiter([&] { outcome = flag.wait_for(1, std::chrono::hours(1)) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    flag.fetch_add(1);
    flag.notify_one();
    waiter.join();
    EXPECT_EQ(outcome.load(), 1);
}
