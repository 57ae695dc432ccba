// The lock pool: 256 cache-line buckets, each an SRW lock and the list of wait states of the addresses
// that threads wait on in that bucket. Every list access happens under the bucket's lock, which the
// caller holds.
#include <velto/atomic/detail/lock_pool.hpp>

#include "aligned_alloc.hpp"
#include "find_address.hpp"

#include <velto/detail/check.hpp>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#define VELTO_LOCK_POOL_CHECK(expr) VELTO_CHECK_AT(expr, "libs/atomic/src/lock_pool", __LINE__)

namespace velto::atomics::detail::lock_pool {

struct wait_state {
    explicit wait_state(std::uint32_t slot) noexcept : ref_count(0), index(slot)
    {
        InitializeConditionVariable(&cond);
    }

    std::uint32_t ref_count; // threads between allocate_wait_state and free_wait_state
    std::uint32_t index;     // the slot of the list header that holds this wait state
    CONDITION_VARIABLE cond; // needs no teardown, so spares are released with a plain delete
};

namespace {

// One block of 16 + 2 x pointer size x capacity bytes (16 + 8 x capacity on i686, 16 + 16 x capacity
// on x86_64): this header, padding to 16 bytes, `capacity` addresses, then `capacity` wait states.
// Address slots from `size` on are null; wait-state slots from `size` on hold the spares, contiguous,
// then nulls.
struct list_header {
    std::uint32_t size;
    std::uint32_t capacity;
};

constexpr std::size_t addresses_offset = 16;
constexpr std::size_t header_alignment = 16;
constexpr std::uint32_t initial_capacity = 4; // capacities stay multiples of 4 for the vector search

const volatile void** get_addresses(list_header* p) noexcept
{
    VELTO_LOCK_POOL_CHECK(p != nullptr);
    return reinterpret_cast<const volatile void**>(reinterpret_cast<unsigned char*>(p) + addresses_offset);
}

wait_state** get_wait_states(list_header* p) noexcept
{
    VELTO_LOCK_POOL_CHECK(p != nullptr);
    return reinterpret_cast<wait_state**>(reinterpret_cast<unsigned char*>(p) + addresses_offset +
                                          sizeof(void*) * p->capacity);
}

// Every search goes through this pointer; nothing writes it after load, so a relaxed read suffices.
std::atomic<find_address_fn*> g_find_address{&find_address_sse2};

void release_all_spares() noexcept;

std::atomic<unsigned char> g_cleanup_registered{0};

void register_cleanup_once() noexcept
{
    // The plain read keeps later header creations off the bus-locked exchange.
    if (g_cleanup_registered.load(std::memory_order_relaxed) == 0 &&
        g_cleanup_registered.exchange(1, std::memory_order_acq_rel) == 0) {
        // Runs at process exit or when this DLL is unloaded. If registering fails the spares are
        // simply left to the system at exit.
        static_cast<void>(std::atexit(&release_all_spares));
    }
}

// A header of new_capacity slots, taking over old_header's addresses and all its wait states (in-use
// and spare, at unchanged indices). Null when out of memory; old_header is left as it was.
list_header* create_header(list_header* old_header, std::uint32_t new_capacity) noexcept
{
    register_cleanup_once();
    const std::size_t bytes = addresses_offset + 2 * sizeof(void*) * new_capacity;
    auto* header = static_cast<list_header*>(alignment::aligned_alloc(header_alignment, bytes));
    if (header == nullptr)
        return nullptr;
    if (old_header == nullptr) {
        std::memset(header, 0, bytes);
        header->capacity = new_capacity;
        return header;
    }

    VELTO_LOCK_POOL_CHECK(new_capacity >= old_header->capacity);
    const std::uint32_t size = old_header->size;
    const std::uint32_t old_capacity = old_header->capacity;
    std::memset(header, 0, addresses_offset);
    header->size = size;
    header->capacity = new_capacity;

    const volatile void** old_addresses = get_addresses(old_header);
    const volatile void** addresses = get_addresses(header);
    for (std::uint32_t i = 0; i < size; ++i)
        addresses[i] = old_addresses[i];
    for (std::uint32_t i = size; i < new_capacity; ++i)
        addresses[i] = nullptr;

    wait_state** old_pw = get_wait_states(old_header);
    wait_state** pw = get_wait_states(header);
    for (std::uint32_t i = 0; i < old_capacity; ++i)
        pw[i] = old_pw[i];
    for (std::uint32_t i = old_capacity; i < new_capacity; ++i)
        pw[i] = nullptr;
    return header;
}

struct wait_state_list {
    list_header* m_header;
    bool m_release_spares; // set by the exit clean-up: from then on emptied lists give their memory back

    wait_state* find(const volatile void* addr) const noexcept
    {
        if (m_header == nullptr)
            return nullptr;
        const std::size_t size = m_header->size;
        const std::size_t index =
            g_find_address.load(std::memory_order_relaxed)(get_addresses(m_header), addr, size);
        return index < size ? get_wait_states(m_header)[index] : nullptr;
    }

    wait_state* allocate(const volatile void* addr) noexcept
    {
        if (m_header == nullptr) {
            m_header = create_header(nullptr, initial_capacity);
            if (m_header == nullptr)
                return nullptr;
        } else {
            if (wait_state* w = find(addr)) {
                ++w->ref_count;
                return w;
            }
            if (m_header->size == m_header->capacity) {
                list_header* grown = create_header(m_header, 2 * m_header->capacity);
                if (grown == nullptr)
                    return nullptr;
                alignment::aligned_free(m_header);
                m_header = grown;
            }
        }

        const std::uint32_t index = m_header->size;
        VELTO_LOCK_POOL_CHECK(index < m_header->capacity);
        wait_state** pw = get_wait_states(m_header);
        // A spare left here by an earlier release already has this index; reusing it keeps steady-state
        // waiting free of allocations.
        wait_state* w = pw[index];
        if (w == nullptr) {
            w = new (std::nothrow) wait_state(index);
            if (w == nullptr)
                return nullptr;
            pw[index] = w;
        }
        get_addresses(m_header)[index] = addr;
        ++m_header->size;
        ++w->ref_count;
        return w;
    }

    void free(wait_state* w) noexcept
    {
        if (w == nullptr)
            return;
        if (--w->ref_count != 0)
            return;

        VELTO_LOCK_POOL_CHECK(m_header != nullptr);
        const std::uint32_t index = w->index;
        VELTO_LOCK_POOL_CHECK(index < m_header->size);
        wait_state** pw = get_wait_states(m_header);
        VELTO_LOCK_POOL_CHECK(pw[index] == w);
        const volatile void** addresses = get_addresses(m_header);
        const std::uint32_t last = m_header->size - 1;
        if (index != last) {
            // Swap with the last in-use slot so that the in-use slots stay contiguous and w becomes the
            // first spare.
            addresses[index] = addresses[last];
            wait_state* moved = pw[last];
            pw[index] = moved;
            moved->index = index;
            pw[last] = w;
            w->index = last;
        }
        addresses[last] = nullptr;
        --m_header->size;

        if (m_release_spares)
            release_spares();
    }

    void release_spares() noexcept
    {
        if (m_header == nullptr)
            return;
        wait_state** pw = get_wait_states(m_header);
        for (std::uint32_t i = m_header->size; i < m_header->capacity && pw[i] != nullptr; ++i) {
            delete pw[i];
            pw[i] = nullptr;
        }
        if (m_header->size == 0) {
            alignment::aligned_free(m_header);
            m_header = nullptr;
        }
    }
};

// Zero bytes are an unlocked SRW lock and an empty list, so the pool needs no initialisation code.
struct alignas(64) lock_bucket {
    SRWLOCK lock;
    wait_state_list list;
};
static_assert(sizeof(lock_bucket) == 64, "one bucket per cache line, so neighbouring locks do not share one");
static_assert(sizeof(SRWLOCK) == sizeof(void*), "the bucket layout puts the list one pointer in");

constexpr std::size_t bucket_count = 256;
lock_bucket g_buckets[bucket_count];

lock_bucket* to_bucket(void* vls) noexcept
{
    return static_cast<lock_bucket*>(vls);
}

void release_all_spares() noexcept
{
    for (lock_bucket& bucket : g_buckets) {
        // At process exit the other threads are gone, and one may have died holding this lock: waiting
        // for it would hang the exit. Its spares are left to the system then. (At unload nobody may
        // still be using the pool.)
        if (!TryAcquireSRWLockExclusive(&bucket.lock))
            continue;
        bucket.list.m_release_spares = true;
        bucket.list.release_spares();
        ReleaseSRWLockExclusive(&bucket.lock);
    }
}

// Whole milliseconds, rounded up so that a wait never ends before its timeout, and kept one below
// INFINITE so that a huge timeout still ends.
DWORD to_milliseconds(std::int64_t timeout_ns) noexcept
{
    if (timeout_ns <= 0)
        return 0;
    const std::uint64_t ns = static_cast<std::uint64_t>(timeout_ns);
    const std::uint64_t ms = ns / 1000000u + (ns % 1000000u != 0 ? 1u : 0u);
    return ms >= INFINITE - 1 ? INFINITE - 1 : static_cast<DWORD>(ms);
}

std::int64_t ticks_to_nanoseconds(std::int64_t ticks, std::int64_t frequency) noexcept
{
    return ticks / frequency * 1000000000 + ticks % frequency * 1000000000 / frequency;
}

// Without a wait state the caller polls: let the notifier in, give up the processor, re-check.
void yield_unlocked(lock_bucket* bucket) noexcept
{
    ReleaseSRWLockExclusive(&bucket->lock);
    SwitchToThread();
    AcquireSRWLockExclusive(&bucket->lock);
}

} // namespace

void* short_lock(std::size_t hash) noexcept
{
    lock_bucket& bucket = g_buckets[hash & (bucket_count - 1)];
    AcquireSRWLockExclusive(&bucket.lock);
    return &bucket;
}

void* long_lock(std::size_t hash) noexcept
{
    return short_lock(hash);
}

void unlock(void* vls) noexcept
{
    ReleaseSRWLockExclusive(&to_bucket(vls)->lock);
}

void thread_fence() noexcept
{
    // A locked instruction orders every earlier load and store before every later one on x86, and on
    // a word of our own stack it costs less than mfence.
    std::uint32_t word = 0;
    __asm__ __volatile__("lock; incl %0" : "+m"(word) : : "memory");
}

void signal_fence() noexcept
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

wait_state* allocate_wait_state(void* vls, const volatile void* addr) noexcept
{
    VELTO_LOCK_POOL_CHECK(vls != nullptr);
    return to_bucket(vls)->list.allocate(addr);
}

void free_wait_state(void* vls, wait_state* w) noexcept
{
    VELTO_LOCK_POOL_CHECK(vls != nullptr);
    to_bucket(vls)->list.free(w);
}

void wait(void* vls, wait_state* w) noexcept
{
    VELTO_LOCK_POOL_CHECK(vls != nullptr);
    lock_bucket* bucket = to_bucket(vls);
    if (w == nullptr) {
        yield_unlocked(bucket);
        return;
    }
    // The lock is released only inside the sleep, so a notifier (who must take it) cannot slip in
    // between the caller's value check and the sleep.
    SleepConditionVariableSRW(&w->cond, &bucket->lock, INFINITE, 0);
}

bool wait_for(void* vls, wait_state* w, std::int64_t timeout_ns) noexcept
{
    VELTO_LOCK_POOL_CHECK(vls != nullptr);
    lock_bucket* bucket = to_bucket(vls);
    if (w == nullptr) {
        LARGE_INTEGER frequency, start, now;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        yield_unlocked(bucket);
        QueryPerformanceCounter(&now);
        return ticks_to_nanoseconds(now.QuadPart - start.QuadPart, frequency.QuadPart) >= timeout_ns;
    }
    if (SleepConditionVariableSRW(&w->cond, &bucket->lock, to_milliseconds(timeout_ns), 0))
        return false;
    // Any other failure counts as a wake-up: the caller re-checks its value and its deadline.
    return GetLastError() == ERROR_TIMEOUT;
}

void notify_one(void* vls, const volatile void* addr) noexcept
{
    VELTO_LOCK_POOL_CHECK(vls != nullptr);
    // Each address has its own condition variable, so waiters on other addresses of the bucket sleep on.
    if (wait_state* w = to_bucket(vls)->list.find(addr))
        WakeConditionVariable(&w->cond);
}

void notify_all(void* vls, const volatile void* addr) noexcept
{
    VELTO_LOCK_POOL_CHECK(vls != nullptr);
    if (wait_state* w = to_bucket(vls)->list.find(addr))
        WakeAllConditionVariable(&w->cond);
}

} // namespace velto::atomics::detail::lock_pool
