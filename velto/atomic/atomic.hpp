// Atomic objects of any trivially copyable type, served by the process-wide lock pool of
// velto_atomic_debug: each operation takes the lock of the bucket that the object's address hashes to.
// Meant for types the processor cannot update in one lock-free instruction (a 32-byte struct, say);
// for small ones std::atomic is faster.
//
//     struct position { double x, y, z; std::uint64_t stamp; };
//     velto::atomics::atomic<position> where{position{}};
//     position seen = where.load();
//     while (!where.compare_exchange_weak(seen, moved(seen))) {}
//     where.notify_all();                 // wakes threads in where.wait(seen)
#ifndef VELTO_ATOMIC_ATOMIC_HPP
#define VELTO_ATOMIC_ATOMIC_HPP

#include <velto/atomic/detail/lock_pool.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace velto::atomics {

namespace detail {

// MurmurHash3's finaliser: every address bit reaches the low 8 bits that choose the bucket, so
// neighbouring objects spread over the 256 buckets at any size and spacing (a plain multiplicative hash
// crowds objects spaced a power of two apart into few buckets).
inline std::size_t hash_address(const volatile void* address) noexcept
{
    std::size_t h = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(address));
#if SIZE_MAX > 0xFFFFFFFFu
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
#else
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
#endif // SIZE_MAX > 0xFFFFFFFFu
    return h;
}

// Holds the bucket lock of one address for a scope. Bucket locks are not recursive and two objects may
// share a bucket, so no operation below takes a second guard while holding one.
class bucket_guard {
public:
    explicit bucket_guard(const volatile void* address) noexcept
        : vls_(lock_pool::short_lock(hash_address(address)))
    {
    }
    bucket_guard(const bucket_guard&) = delete;
    bucket_guard& operator=(const bucket_guard&) = delete;
    ~bucket_guard() { lock_pool::unlock(vls_); }

    void* vls() const noexcept { return vls_; }

private:
    void* vls_;
};

// A holder of the wait state of one address, under a bucket guard that outlives it.
class wait_state_holder {
public:
    wait_state_holder(const bucket_guard& guard, const volatile void* address) noexcept
        : vls_(guard.vls()), state_(lock_pool::allocate_wait_state(vls_, address))
    {
    }
    wait_state_holder(const wait_state_holder&) = delete;
    wait_state_holder& operator=(const wait_state_holder&) = delete;
    ~wait_state_holder() { lock_pool::free_wait_state(vls_, state_); }

    // A null state (out of memory) is passed on: waiting then polls with a yield between checks.
    void wait() noexcept { lock_pool::wait(vls_, state_); }
    bool wait_for(std::int64_t timeout_ns) noexcept { return lock_pool::wait_for(vls_, state_, timeout_ns); }

private:
    void* vls_;
    lock_pool::wait_state* state_;
};

// Padding bits hold whatever the last copy left there; cleared, they cannot make equal values compare
// unequal in compare_exchange and wait, which compare object representations.
template <class T>
inline void clear_padding(T& value) noexcept
{
#if defined(__has_builtin)
#if __has_builtin(__builtin_clear_padding)
    __builtin_clear_padding(&value);
#endif
#endif
}

// A relative time as nanoseconds, rounded up and saturated; zero for a negative one.
template <class Rep, class Period>
inline std::int64_t to_nanoseconds(const std::chrono::duration<Rep, Period>& rel_time) noexcept
{
    using std::chrono::nanoseconds;
    if (rel_time <= rel_time.zero())
        return 0;
    if (std::chrono::duration<long double, std::nano>(rel_time) >=
        std::chrono::duration<long double, std::nano>(nanoseconds::max()))
        return nanoseconds::max().count();
    return std::chrono::ceil<nanoseconds>(rel_time).count();
}

} // namespace detail

template <class T>
class atomic {
    static_assert(std::is_trivially_copyable<T>::value, "velto::atomics::atomic<T> needs a trivially copyable T");
    static_assert(!std::is_const<T>::value && !std::is_volatile<T>::value,
                  "velto::atomics::atomic<T> needs an unqualified T");

public:
    using value_type = T;

    // Every operation runs under a bucket lock, whose acquisition is an interlocked instruction and so a
    // full fence on x86: every operation is sequentially consistent whatever order it is given.
    static constexpr bool is_always_lock_free = false;

    atomic() noexcept(std::is_nothrow_default_constructible<T>::value) : atomic(T()) {}

    atomic(T desired) noexcept
    {
        detail::clear_padding(desired);
        std::memcpy(storage_, &desired, sizeof(T));
    }

    atomic(const atomic&) = delete;
    atomic& operator=(const atomic&) = delete;

    bool is_lock_free() const noexcept { return false; }

    T load(std::memory_order = std::memory_order_seq_cst) const noexcept
    {
        detail::bucket_guard guard(storage_);
        return read();
    }

    operator T() const noexcept { return load(); }

    void store(T desired, std::memory_order = std::memory_order_seq_cst) noexcept
    {
        detail::clear_padding(desired);
        detail::bucket_guard guard(storage_);
        std::memcpy(storage_, &desired, sizeof(T));
    }

    T operator=(T desired) noexcept
    {
        store(desired);
        return desired;
    }

    T exchange(T desired, std::memory_order = std::memory_order_seq_cst) noexcept
    {
        detail::clear_padding(desired);
        detail::bucket_guard guard(storage_);
        T previous = read();
        std::memcpy(storage_, &desired, sizeof(T));
        return previous;
    }

    // Compares object representations (padding excluded). On failure expected receives the current
    // value. Never fails spuriously, so the weak form is the strong one.
    bool compare_exchange_strong(T& expected, T desired, std::memory_order, std::memory_order) noexcept
    {
        T wanted = expected;
        detail::clear_padding(wanted);
        detail::clear_padding(desired);
        detail::bucket_guard guard(storage_);
        if (std::memcmp(storage_, &wanted, sizeof(T)) == 0) {
            std::memcpy(storage_, &desired, sizeof(T));
            return true;
        }
        std::memcpy(&expected, storage_, sizeof(T));
        return false;
    }

    bool compare_exchange_strong(T& expected, T desired, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        return compare_exchange_strong(expected, desired, order, order);
    }

    bool compare_exchange_weak(T& expected, T desired, std::memory_order success, std::memory_order failure) noexcept
    {
        return compare_exchange_strong(expected, desired, success, failure);
    }

    bool compare_exchange_weak(T& expected, T desired, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        return compare_exchange_strong(expected, desired, order, order);
    }

    // Blocks while the value equals old; returns once a notification (or a spurious wake-up) finds it
    // changed. A change that is undone before the waiter looks is not seen.
    void wait(T old, std::memory_order = std::memory_order_seq_cst) const noexcept
    {
        detail::clear_padding(old);
        detail::bucket_guard guard(storage_);
        detail::wait_state_holder state(guard, storage_);
        while (equals(old))
            state.wait();
    }

    // As wait, for at most rel_time; true when the value differs from old on return.
    template <class Rep, class Period>
    bool wait_for(T old, const std::chrono::duration<Rep, Period>& rel_time,
                  std::memory_order = std::memory_order_seq_cst) const noexcept
    {
        using clock = std::chrono::steady_clock;
        const std::int64_t budget = detail::to_nanoseconds(rel_time);
        detail::clear_padding(old);
        detail::bucket_guard guard(storage_);
        const clock::time_point start = clock::now();
        detail::wait_state_holder state(guard, storage_);
        while (equals(old)) {
            const std::int64_t spent = std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - start).count();
            if (spent >= budget || state.wait_for(budget - spent))
                return !equals(old);
        }
        return true;
    }

    // Call after changing the value (store, exchange, compare_exchange).
    void notify_one() noexcept
    {
        detail::bucket_guard guard(storage_);
        detail::lock_pool::notify_one(guard.vls(), storage_);
    }

    void notify_all() noexcept
    {
        detail::bucket_guard guard(storage_);
        detail::lock_pool::notify_all(guard.vls(), storage_);
    }

private:
    // Callers hold the bucket lock.
    T read() const noexcept
    {
        alignas(T) unsigned char buffer[sizeof(T)];
        std::memcpy(buffer, storage_, sizeof(T));
        return *std::launder(reinterpret_cast<T*>(buffer));
    }

    bool equals(const T& value) const noexcept { return std::memcmp(storage_, &value, sizeof(T)) == 0; }

    alignas(T) unsigned char storage_[sizeof(T)];
};

} // namespace velto::atomics

#endif // VELTO_ATOMIC_ATOMIC_HPP
