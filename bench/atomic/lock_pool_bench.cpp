// The lock pool against the locks and wait primitives an application would otherwise use:
//  - lock/unlock pairs, uncontended and with 2, 4 and 8 threads on one bucket, against an SRWLOCK used
//    directly (baseline) and a std::mutex per bucket;
//  - atomic<T> read-modify-writes: lock-free sizes against std::atomic, a 32-byte one under the pool;
//  - the wait/notify round trip between two threads against the platform's condition variable
//    (baseline), the standard library's and WaitOnAddress/WakeByAddressSingle.
#include <bench/crew.hpp>
#include <bench/harness.hpp>
#include <velto/atomic/atomic.hpp>
#include <velto/atomic/detail/lock_pool.hpp>

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lock_pool = velto::atomics::detail::lock_pool;

namespace {

constexpr std::size_t bucket = 17;

// The alternatives laid out as the pool is: 256 locks, one per cache line.
struct alignas(64) srw_bucket {
    SRWLOCK lock = SRWLOCK_INIT;
};
struct alignas(64) mutex_bucket {
    std::mutex lock;
};
srw_bucket srw_buckets[256];
mutex_bucket mutex_buckets[256];

void srw_pair()
{
    AcquireSRWLockExclusive(&srw_buckets[bucket].lock);
    ReleaseSRWLockExclusive(&srw_buckets[bucket].lock);
}

void mutex_pair()
{
    mutex_buckets[bucket].lock.lock();
    mutex_buckets[bucket].lock.unlock();
}

void pool_pair()
{
    lock_pool::unlock(lock_pool::short_lock(bucket));
}

// Contended rows: every thread does the same fixed number of pairs on one lock. Pool and baseline use
// the same platform lock, so their difference is small beside the swings of a loaded machine under
// Wine; the rows are therefore measured in interleaved rounds and reported as medians with their spread.
void contended(int threads)
{
    constexpr int pairs = 20000;
    const std::string title = "contended lock/unlock, " + std::to_string(threads) + " threads on one lock, " +
                              std::to_string(pairs) + " pairs each (ns per pair; baseline: SRWLOCK)";
    auto repeat = [](void (*pair)()) {
        return [pair](int) {
            for (int n = 0; n < pairs; ++n)
                pair();
        };
    };
    bench::compare_interleaved(title, threads,
                               {{"SRWLOCK directly", repeat(&srw_pair)},
                                {"std::mutex per bucket", repeat(&mutex_pair)},
                                {"velto lock pool", repeat(&pool_pair)}},
                               double(threads) * pairs);
}

// Ping-pong channels: set() stores a new value and wakes the other thread; wait_while() sleeps while
// the value still equals old.
struct win32_cv_channel {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE cv = CONDITION_VARIABLE_INIT;
    int value = 0;
    void set(int v)
    {
        AcquireSRWLockExclusive(&lock);
        value = v;
        ReleaseSRWLockExclusive(&lock);
        WakeConditionVariable(&cv);
    }
    void wait_while(int old)
    {
        AcquireSRWLockExclusive(&lock);
        while (value == old)
            SleepConditionVariableSRW(&cv, &lock, INFINITE, 0);
        ReleaseSRWLockExclusive(&lock);
    }
};

struct std_cv_channel {
    std::mutex m;
    std::condition_variable cv;
    int value = 0;
    void set(int v)
    {
        {
            std::lock_guard<std::mutex> lock(m);
            value = v;
        }
        cv.notify_one();
    }
    void wait_while(int old)
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return value != old; });
    }
};

struct wait_on_address_channel {
    std::atomic<int> value{0};
    void set(int v)
    {
        value.store(v);
        WakeByAddressSingle(&value);
    }
    void wait_while(int old)
    {
        while (value.load() == old)
            WaitOnAddress(&value, &old, sizeof old, INFINITE);
    }
};

struct pool_channel {
    static constexpr std::size_t hash = 0x5A;
    int value = 0;
    void set(int v)
    {
        void* vls = lock_pool::short_lock(hash);
        value = v;
        lock_pool::notify_one(vls, &value);
        lock_pool::unlock(vls);
    }
    void wait_while(int old)
    {
        void* vls = lock_pool::short_lock(hash);
        lock_pool::wait_state* w = lock_pool::allocate_wait_state(vls, &value);
        while (value == old)
            lock_pool::wait(vls, w);
        lock_pool::free_wait_state(vls, w);
        lock_pool::unlock(vls);
    }
};

struct quad {
    std::int64_t a, b, c, d;
};

struct front_end_channel {
    velto::atomics::atomic<quad> value{quad{0, 0, 0, 0}};
    static quad of(int v) { return {v, v, v, v}; }
    void set(int v)
    {
        value.store(of(v));
        value.notify_one();
    }
    void wait_while(int old) { value.wait(of(old)); }
};

struct native_front_end_channel {
    velto::atomics::atomic<int> value{0};
    void set(int v)
    {
        value.store(v);
        value.notify_one();
    }
    void wait_while(int old) { value.wait(old); }
};

// One op is a round trip: this thread hands an odd value over, the partner thread answers with the
// next even one. The partner lives as long as the object, so the rows can take turns.
template <class Channel>
class round_trip {
public:
    round_trip()
        : partner_([this] {
              for (int value = 0;; value += 2) {
                  channel_.wait_while(value);
                  if (stop_)
                      return;
                  channel_.set(value + 2);
              }
          })
    {
    }

    round_trip(const round_trip&) = delete;
    round_trip& operator=(const round_trip&) = delete;

    ~round_trip()
    {
        stop_ = true;
        channel_.set(value_ + 1);
        partner_.join();
    }

    void operator()()
    {
        channel_.set(value_ + 1);
        channel_.wait_while(value_ + 1);
        value_ += 2;
    }

private:
    Channel channel_;
    std::atomic<bool> stop_{false};
    int value_ = 0;
    std::thread partner_; // last: it starts once the members it uses exist
};

} // namespace

int main()
{
    bench::table("uncontended lock/unlock pair (baseline: SRWLOCK)")
        .add("SRWLOCK directly", &srw_pair)
        .add("std::mutex per bucket", &mutex_pair)
        .add("velto lock pool short_lock/unlock", &pool_pair)
        .print();

    for (int threads : {2, 4, 8})
        contended(threads);

    {
        round_trip<win32_cv_channel> win32_cv;
        round_trip<std_cv_channel> std_cv;
        round_trip<wait_on_address_channel> wait_on_address;
        round_trip<pool_channel> pool;
        round_trip<front_end_channel> front_end;
        round_trip<native_front_end_channel> native_front_end;
        bench::table("wait/notify round trip between two threads (baseline: SRWLOCK + CONDITION_VARIABLE)")
            .add("SRWLOCK + CONDITION_VARIABLE", [&] { win32_cv(); })
            .add("std::mutex + std::condition_variable", [&] { std_cv(); })
            .add("WaitOnAddress / WakeByAddressSingle", [&] { wait_on_address(); })
            .add("velto lock pool, int under the bucket lock", [&] { pool(); })
            .add("velto::atomics::atomic<32-byte struct>", [&] { front_end(); })
            .add("velto::atomics::atomic<int> (lock-free)", [&] { native_front_end(); })
            .print();
    }

    std::atomic<std::int64_t> std_counter{0};
    velto::atomics::atomic<std::int64_t> counter{0};
    velto::atomics::atomic<quad> wide{quad{0, 0, 0, 0}};
    bench::table("atomic read-modify-write, one thread (baseline: std::atomic<int64_t>::fetch_add)")
        .add("std::atomic<int64_t>::fetch_add", [&] { bench::keep(std_counter.fetch_add(1)); })
        .add("velto atomic<int64_t>::fetch_add (lock-free)", [&] { bench::keep(counter.fetch_add(1)); })
        .add("velto atomic<int64_t>::load (lock-free)", [&] { bench::keep(counter.load()); })
        .add("velto atomic<32-byte struct> load + CAS (pool)", [&] {
            quad seen = wide.load();
            while (!wide.compare_exchange_weak(seen, quad{seen.a + 1, seen.b, seen.c, seen.d})) {
            }
        })
        .print();
}
