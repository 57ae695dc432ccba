// Atomic objects of any trivially copyable type. Objects of 1, 2, 4 or 8 bytes use the processor's
// own atomic instructions (on i686 the 8-byte ones through cmpxchg8b and 8-byte x87/SSE moves, inline:
// no run-time library call), as std::atomic does; wider ones are served by the process-wide lock pool
// of velto_atomic_debug: each operation takes the lock of the bucket that the object's address hashes
// to. Waiting and notification go through the pool's wait states for both kinds.
//
//     struct position { double x, y, z; std::uint64_t stamp; };
//     velto::atomics::atomic<position> where{position{}};   // 32 bytes: the lock pool
//     position seen = where.load();
//     while (!where.compare_exchange_weak(seen, moved(seen))) {}
//     where.notify_all();                 // wakes threads in where.wait(seen)
//
//     velto::atomics::atomic<std::int64_t> hits{0};          // lock-free on both architectures
//     hits.fetch_add(1, std::memory_order_relaxed);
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

// The unsigned word that holds an object of N bytes natively, when the processor updates N bytes in one
// lock-free instruction without help from a run-time library (__atomic_always_lock_free is false where
// the compiler would call one, e.g. for 8 bytes on a processor without cmpxchg8b).
template <std::size_t N>
struct native_word {
    using type = void;
};
template <>
struct native_word<1> {
    using type = std::uint8_t;
};
template <>
struct native_word<2> {
    using type = std::uint16_t;
};
template <>
struct native_word<4> {
    using type = std::uint32_t;
};
template <>
struct native_word<8> {
    using type = std::uint64_t;
};

template <std::size_t N>
constexpr bool has_native_word = !std::is_void<typename native_word<N>::type>::value && __atomic_always_lock_free(N, 0);

// Integral types with arithmetic, as std::atomic has them: bool has none.
template <class T>
constexpr bool is_arithmetic_integral = std::is_integral<T>::value && !std::is_same<T, bool>::value;

template <class T>
constexpr bool is_object_pointer = std::is_pointer<T>::value && std::is_object<std::remove_pointer_t<T>>::value;

// The same bits as another trivially copyable type of the same size (T need not be default-constructible).
template <class To, class From>
inline To same_bits(const From& from) noexcept
{
    static_assert(sizeof(To) == sizeof(From), "same size");
    alignas(To) unsigned char buffer[sizeof(To)];
    std::memcpy(buffer, &from, sizeof(To));
    return *std::launder(reinterpret_cast<To*>(buffer));
}

constexpr int order_of(std::memory_order order) noexcept { return static_cast<int>(order); }

// The failure order of a compare-exchange carries no release part.
constexpr std::memory_order failure_order_for(std::memory_order order) noexcept
{
    return order == std::memory_order_acq_rel   ? std::memory_order_acquire
           : order == std::memory_order_release ? std::memory_order_relaxed
                                                : order;
}

struct exchange_orders {
    int success, failure;
};

// A compare-exchange's orders made valid for the builtins: the success order is at least as strong
// as the failure order.
constexpr exchange_orders valid_orders(std::memory_order success, std::memory_order failure) noexcept
{
    const int f = order_of(failure_order_for(failure));
    int s = order_of(success);
    if (f == __ATOMIC_SEQ_CST)
        s = __ATOMIC_SEQ_CST;
    else if (f != __ATOMIC_RELAXED)
        s = s == __ATOMIC_RELAXED ? __ATOMIC_ACQUIRE : s == __ATOMIC_RELEASE ? __ATOMIC_ACQ_REL : s;
    return {s, f};
}

} // namespace detail

template <class T>
class atomic {
    static_assert(std::is_trivially_copyable<T>::value, "velto::atomics::atomic<T> needs a trivially copyable T");
    static_assert(!std::is_const<T>::value && !std::is_volatile<T>::value,
                  "velto::atomics::atomic<T> needs an unqualified T");

    static constexpr bool native = detail::has_native_word<sizeof(T)>;
    // The native word (aligned to its size, as the instructions need) or the bytes the pool guards.
    using word = typename detail::native_word<sizeof(T)>::type;
    struct pool_bytes {
        alignas(T) unsigned char bytes[sizeof(T)];
    };
    using storage_type = std::conditional_t<native, word, pool_bytes>;

public:
    using value_type = T;
    using difference_type = std::conditional_t<detail::is_object_pointer<T>, std::ptrdiff_t, T>;

    // Native objects honour the memory orders given. Pool operations run under a bucket lock, whose
    // acquisition is an interlocked instruction and so a full fence on x86: they are sequentially
    // consistent whatever order they are given.
    static constexpr bool is_always_lock_free = native;

    atomic() noexcept(std::is_nothrow_default_constructible<T>::value) : atomic(T()) {}

    atomic(T desired) noexcept { std::memcpy(&storage_, &prepared(desired), sizeof(T)); }

    atomic(const atomic&) = delete;
    atomic& operator=(const atomic&) = delete;

    bool is_lock_free() const noexcept { return native; }

    T load(std::memory_order order = std::memory_order_seq_cst) const noexcept
    {
        if constexpr (native) {
            return detail::same_bits<T>(__atomic_load_n(&storage_, detail::order_of(order)));
        } else {
            detail::bucket_guard guard(address());
            return read();
        }
    }

    operator T() const noexcept { return load(); }

    void store(T desired, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        if constexpr (native) {
            __atomic_store_n(&storage_, as_word(desired), detail::order_of(order));
        } else {
            prepared(desired);
            detail::bucket_guard guard(address());
            std::memcpy(&storage_, &desired, sizeof(T));
        }
    }

    T operator=(T desired) noexcept
    {
        store(desired);
        return desired;
    }

    T exchange(T desired, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        if constexpr (native) {
            return detail::same_bits<T>(__atomic_exchange_n(&storage_, as_word(desired), detail::order_of(order)));
        } else {
            prepared(desired);
            detail::bucket_guard guard(address());
            T previous = read();
            std::memcpy(&storage_, &desired, sizeof(T));
            return previous;
        }
    }

    // Compares object representations (padding excluded). On failure expected receives the current
    // value. The pool form never fails spuriously; the native weak form may, as std::atomic's does.
    bool compare_exchange_strong(T& expected, T desired, std::memory_order success,
                                 std::memory_order failure) noexcept
    {
        return compare_exchange(expected, desired, false, success, failure);
    }

    bool compare_exchange_strong(T& expected, T desired, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        return compare_exchange(expected, desired, false, order, order);
    }

    bool compare_exchange_weak(T& expected, T desired, std::memory_order success, std::memory_order failure) noexcept
    {
        return compare_exchange(expected, desired, true, success, failure);
    }

    bool compare_exchange_weak(T& expected, T desired, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        return compare_exchange(expected, desired, true, order, order);
    }

    // Integral types (bool excepted): arithmetic wraps around, as for std::atomic.
    template <class U = T, std::enable_if_t<detail::is_arithmetic_integral<U>, int> = 0>
    T fetch_add(T arg, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        return modify<op::add_>(arg, order);
    }

    template <class U = T, std::enable_if_t<detail::is_arithmetic_integral<U>, int> = 0>
    T fetch_sub(T arg, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        return modify<op::sub_>(arg, order);
    }

    template <class U = T, std::enable_if_t<detail::is_arithmetic_integral<U>, int> = 0>
    T fetch_and(T arg, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        return modify<op::and_>(arg, order);
    }

    template <class U = T, std::enable_if_t<detail::is_arithmetic_integral<U>, int> = 0>
    T fetch_or(T arg, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        return modify<op::or_>(arg, order);
    }

    template <class U = T, std::enable_if_t<detail::is_arithmetic_integral<U>, int> = 0>
    T fetch_xor(T arg, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        return modify<op::xor_>(arg, order);
    }

    // Object pointers move by whole elements.
    template <class U = T, std::enable_if_t<detail::is_object_pointer<U>, int> = 0>
    T fetch_add(std::ptrdiff_t n, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        return detail::same_bits<T>(__atomic_fetch_add(&storage_, element_bytes(n), detail::order_of(order)));
    }

    template <class U = T, std::enable_if_t<detail::is_object_pointer<U>, int> = 0>
    T fetch_sub(std::ptrdiff_t n, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        return detail::same_bits<T>(__atomic_fetch_sub(&storage_, element_bytes(n), detail::order_of(order)));
    }

    // The operators return the new value, as std::atomic's do.
    template <class U = T, std::enable_if_t<detail::is_arithmetic_integral<U> || detail::is_object_pointer<U>, int> = 0>
    T operator+=(difference_type arg) noexcept
    {
        if constexpr (detail::is_object_pointer<T>)
            return fetch_add(arg) + arg;
        else
            return combine<op::add_>(fetch_add(arg), arg);
    }

    template <class U = T, std::enable_if_t<detail::is_arithmetic_integral<U> || detail::is_object_pointer<U>, int> = 0>
    T operator-=(difference_type arg) noexcept
    {
        if constexpr (detail::is_object_pointer<T>)
            return fetch_sub(arg) - arg;
        else
            return combine<op::sub_>(fetch_sub(arg), arg);
    }

    template <class U = T, std::enable_if_t<detail::is_arithmetic_integral<U> || detail::is_object_pointer<U>, int> = 0>
    T operator++() noexcept
    {
        return *this += difference_type(1);
    }

    template <class U = T, std::enable_if_t<detail::is_arithmetic_integral<U> || detail::is_object_pointer<U>, int> = 0>
    T operator++(int) noexcept
    {
        return fetch_add(difference_type(1));
    }

    template <class U = T, std::enable_if_t<detail::is_arithmetic_integral<U> || detail::is_object_pointer<U>, int> = 0>
    T operator--() noexcept
    {
        return *this -= difference_type(1);
    }

    template <class U = T, std::enable_if_t<detail::is_arithmetic_integral<U> || detail::is_object_pointer<U>, int> = 0>
    T operator--(int) noexcept
    {
        return fetch_sub(difference_type(1));
    }

    template <class U = T, std::enable_if_t<detail::is_arithmetic_integral<U>, int> = 0>
    T operator&=(T arg) noexcept
    {
        return combine<op::and_>(fetch_and(arg), arg);
    }

    template <class U = T, std::enable_if_t<detail::is_arithmetic_integral<U>, int> = 0>
    T operator|=(T arg) noexcept
    {
        return combine<op::or_>(fetch_or(arg), arg);
    }

    template <class U = T, std::enable_if_t<detail::is_arithmetic_integral<U>, int> = 0>
    T operator^=(T arg) noexcept
    {
        return combine<op::xor_>(fetch_xor(arg), arg);
    }

    // Blocks while the value equals old; returns once a notification (or a spurious wake-up) finds it
    // changed. A change that is undone before the waiter looks is not seen.
    void wait(T old, std::memory_order = std::memory_order_seq_cst) const noexcept
    {
        prepared(old);
        if (native && !equals(old))
            return;
        detail::bucket_guard guard(address());
        detail::wait_state_holder state(guard, address());
        // Checked under the bucket lock, which the sleep releases only once asleep: a notifier, which
        // takes the same lock after changing the value, cannot come in between.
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
        prepared(old);
        if (native && !equals(old))
            return true;
        detail::bucket_guard guard(address());
        const clock::time_point start = clock::now();
        detail::wait_state_holder state(guard, address());
        while (equals(old)) {
            const std::int64_t spent = std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - start).count();
            if (spent >= budget || state.wait_for(budget - spent))
                return !equals(old);
        }
        return true;
    }

    // Call after changing the value. The bucket lock orders the notification after the waiters'
    // checks, for native objects as for pooled ones.
    void notify_one() noexcept
    {
        detail::bucket_guard guard(address());
        detail::lock_pool::notify_one(guard.vls(), address());
    }

    void notify_all() noexcept
    {
        detail::bucket_guard guard(address());
        detail::lock_pool::notify_all(guard.vls(), address());
    }

private:
    enum class op { add_, sub_, and_, or_, xor_ };

    // The value an operation leaves; addition and subtraction in the unsigned type of the same width,
    // so that they wrap around instead of overflowing.
    template <op Op>
    static T combine(T a, T b) noexcept
    {
        using U = std::make_unsigned_t<T>;
        if constexpr (Op == op::add_)
            return static_cast<T>(U(a) + U(b));
        else if constexpr (Op == op::sub_)
            return static_cast<T>(U(a) - U(b));
        else if constexpr (Op == op::and_)
            return static_cast<T>(a & b);
        else if constexpr (Op == op::or_)
            return static_cast<T>(a | b);
        else
            return static_cast<T>(a ^ b);
    }

    template <op Op, class W>
    static W fetch_native(W* w, W v, int order) noexcept
    {
        if constexpr (Op == op::add_)
            return __atomic_fetch_add(w, v, order);
        else if constexpr (Op == op::sub_)
            return __atomic_fetch_sub(w, v, order);
        else if constexpr (Op == op::and_)
            return __atomic_fetch_and(w, v, order);
        else if constexpr (Op == op::or_)
            return __atomic_fetch_or(w, v, order);
        else
            return __atomic_fetch_xor(w, v, order);
    }

    template <op Op>
    T modify(T arg, std::memory_order order) noexcept
    {
        if constexpr (native) {
            return detail::same_bits<T>(fetch_native<Op>(&storage_, as_word(arg), detail::order_of(order)));
        } else {
            detail::bucket_guard guard(address());
            T previous = read();
            T next = combine<Op>(previous, arg);
            std::memcpy(&storage_, &next, sizeof(T));
            return previous;
        }
    }

    static word element_bytes(std::ptrdiff_t n) noexcept
    {
        return static_cast<word>(n) * static_cast<word>(sizeof(std::remove_pointer_t<T>));
    }

    bool compare_exchange(T& expected, T desired, bool weak, std::memory_order success,
                          std::memory_order failure) noexcept
    {
        T wanted = expected;
        prepared(wanted);
        prepared(desired);
        if constexpr (native) {
            const detail::exchange_orders orders = detail::valid_orders(success, failure);
            word found = as_word(wanted);
            if (__atomic_compare_exchange_n(&storage_, &found, as_word(desired), weak, orders.success, orders.failure))
                return true;
            expected = detail::same_bits<T>(found);
            return false;
        } else {
            detail::bucket_guard guard(address());
            if (std::memcmp(&storage_, &wanted, sizeof(T)) == 0) {
                std::memcpy(&storage_, &desired, sizeof(T));
                return true;
            }
            std::memcpy(&expected, &storage_, sizeof(T));
            return false;
        }
    }

    // Padding bits hold whatever the last copy left there; cleared, they cannot make equal values
    // compare unequal in compare_exchange and wait, which compare object representations.
    static T& prepared(T& value) noexcept
    {
        detail::clear_padding(value);
        return value;
    }

    static word as_word(T value) noexcept { return detail::same_bits<word>(prepared(value)); }

    const volatile void* address() const noexcept { return &storage_; }

    // Pool objects only; callers hold the bucket lock.
    T read() const noexcept { return detail::same_bits<T>(storage_.bytes); }

    // Native objects read their word atomically; pool objects are compared under the bucket lock.
    bool equals(const T& value) const noexcept
    {
        if constexpr (native)
            return __atomic_load_n(&storage_, __ATOMIC_SEQ_CST) == as_word(value);
        else
            return std::memcmp(&storage_, &value, sizeof(T)) == 0;
    }

    alignas(native ? sizeof(T) : alignof(T)) storage_type storage_;
};

} // namespace velto::atomics

#endif // VELTO_ATOMIC_ATOMIC_HPP
