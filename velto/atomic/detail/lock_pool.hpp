// The process-wide lock pool behind atomic objects that are not lock-free, and the wait/notify
// machinery that runs under its locks.
//
// An emulated atomic operation hashes the object's address, takes the bucket lock for that hash,
// works on the object and unlocks:
//
//     void* vls = lock_pool::short_lock(hash);   // bucket = hash & 0xFF
//     ...read or write the object...
//     lock_pool::unlock(vls);
//
// Waiting and notifying run under the same bucket lock (vls is the handle short_lock returned):
//
//     waiter:   w = allocate_wait_state(vls, addr);
//               while (value unchanged) wait(vls, w);     // or wait_for(vls, w, ns)
//               free_wait_state(vls, w);                  // w may be null: waiting then polls
//     notifier: change the value; lock; notify_one(vls, addr) or notify_all(vls, addr); unlock
//
// Bucket locks are not recursive: never take a second one while holding the first, as two objects
// may share a bucket.
#ifndef VELTO_ATOMIC_DETAIL_LOCK_POOL_HPP
#define VELTO_ATOMIC_DETAIL_LOCK_POOL_HPP

#include <velto/atomic/config.hpp>

#include <cstddef>
#include <cstdint>

namespace velto::atomics::detail::lock_pool {

// Shared by every thread waiting on one address; opaque to callers.
struct wait_state;

// Takes the lock of bucket (hash & 0xFF) exclusively and returns its lock-state handle.
VELTO_ATOMIC_DECL void* short_lock(std::size_t hash) noexcept;
// Identical to short_lock.
VELTO_ATOMIC_DECL void* long_lock(std::size_t hash) noexcept;
// Releases a lock taken by this thread.
VELTO_ATOMIC_DECL void unlock(void* vls) noexcept;

// Finds or creates the wait state of addr in the bucket and adds a holder; null when out of memory.
VELTO_ATOMIC_DECL wait_state* allocate_wait_state(void* vls, const volatile void* addr) noexcept;
// Drops a holder; the last one gives the address's slot back. Does nothing for null.
VELTO_ATOMIC_DECL void free_wait_state(void* vls, wait_state* w) noexcept;
// Blocks until notified (or spuriously woken), releasing the bucket lock meanwhile. With a null
// wait state it yields the processor once instead.
VELTO_ATOMIC_DECL void wait(void* vls, wait_state* w) noexcept;
// As wait, bounded by timeout_ns; true when the wait ended by time-out. The timeout is rounded up to
// whole milliseconds; a negative one waits 0 ms.
VELTO_ATOMIC_DECL bool wait_for(void* vls, wait_state* w, std::int64_t timeout_ns) noexcept;
// Wake one or all threads blocked on addr's wait state; nothing when addr has none.
VELTO_ATOMIC_DECL void notify_one(void* vls, const volatile void* addr) noexcept;
VELTO_ATOMIC_DECL void notify_all(void* vls, const volatile void* addr) noexcept;

// A full, sequentially consistent memory fence.
VELTO_ATOMIC_DECL void thread_fence() noexcept;
// A compiler-only fence.
VELTO_ATOMIC_DECL void signal_fence() noexcept;

} // namespace velto::atomics::detail::lock_pool

#endif // VELTO_ATOMIC_DETAIL_LOCK_POOL_HPP
