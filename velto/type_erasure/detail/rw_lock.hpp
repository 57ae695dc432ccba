// The registry's reader-writer lock: one 32-bit state word, changed only by compare-and-swap of the
// whole word, and semaphores to sleep on. Writers are preferred: once a writer waits, arriving readers
// wait too. Nobody spins; every waiter sleeps on a semaphore and re-examines the word when woken.
//
// State word:
//   bits  0-10  readers holding the lock
//   bits 11-21  readers waiting
//   bit  22     a writer holds the lock
//   bit  23     reserved (upgradable ownership), always 0 here
//   bits 24-30  writers waiting
//   bit  31     a writer waits, so arriving readers must wait
//
// Compiled into the type-erasure library.
#ifndef VELTO_TYPE_ERASURE_DETAIL_RW_LOCK_HPP
#define VELTO_TYPE_ERASURE_DETAIL_RW_LOCK_HPP

#include <velto/system/detail/windows.hpp>
#include <velto/throw_exception.hpp>
#include <velto/type_erasure/detail/handle_manager.hpp>
#include <velto/type_erasure/thread_exceptions.hpp>

#include <atomic>
#include <cstdint>

namespace velto::type_erasure::detail {

// The transitions of the state word, as pure functions of its old value.
namespace rw_lock_state {

constexpr std::uint32_t shared_count_mask = 0x000007FF;
constexpr std::uint32_t shared_waiting_mask = 0x003FF800;
constexpr std::uint32_t shared_waiting_one = 0x00000800;
constexpr std::uint32_t exclusive_bit = 0x00400000;
constexpr std::uint32_t exclusive_waiting_mask = 0x7F000000;
constexpr std::uint32_t exclusive_waiting_one = 0x01000000;
constexpr std::uint32_t exclusive_waiting_blocked_bit = 0x80000000;

constexpr std::uint32_t max_shared = 2047;
constexpr std::uint32_t max_exclusive_waiting = 127;

constexpr std::uint32_t shared_count(std::uint32_t s) noexcept { return s & shared_count_mask; }
constexpr std::uint32_t shared_waiting(std::uint32_t s) noexcept { return (s & shared_waiting_mask) >> 11; }
constexpr std::uint32_t exclusive_waiting(std::uint32_t s) noexcept
{
    return (s & exclusive_waiting_mask) >> 24;
}

// A writer's attempt: take the lock when nobody holds it, else count the writer as waiting and hold
// off arriving readers.
inline std::uint32_t after_lock(std::uint32_t old)
{
    if (old & (shared_count_mask | exclusive_bit)) {
        if (exclusive_waiting(old) == max_exclusive_waiting)
            velto::throw_wrapped(velto::lock_error());
        return (old + exclusive_waiting_one) | exclusive_waiting_blocked_bit;
    }
    return old | exclusive_bit;
}

// A reader's attempt: join the readers unless a writer holds the lock or waits for it.
inline std::uint32_t after_lock_shared(std::uint32_t old)
{
    if (old & (exclusive_bit | exclusive_waiting_blocked_bit)) {
        if (shared_waiting(old) == max_shared)
            velto::throw_wrapped(velto::lock_error());
        return old + shared_waiting_one;
    }
    if (shared_count(old) == max_shared)
        velto::throw_wrapped(velto::lock_error());
    return old + 1;
}

// Hands the lock back to the waiters: one waiting writer is released (and no longer counted), every
// waiting reader is released, and arriving readers are no longer held off. The woken compete again.
constexpr std::uint32_t released_to_waiters(std::uint32_t s) noexcept
{
    if (exclusive_waiting(s) != 0)
        s = (s - exclusive_waiting_one) & ~exclusive_waiting_blocked_bit;
    return s & ~shared_waiting_mask;
}

constexpr std::uint32_t after_unlock(std::uint32_t old) noexcept
{
    return released_to_waiters(old & ~exclusive_bit);
}

// Only the last reader out hands the lock to the waiters.
constexpr std::uint32_t after_unlock_shared(std::uint32_t old) noexcept
{
    std::uint32_t s = old - 1;
    return shared_count(s) == 0 ? released_to_waiters(s) : s;
}

} // namespace rw_lock_state

class rw_lock {
public:
    // Throws velto::thread_resource_error when a semaphore cannot be created; those already created
    // are closed.
    rw_lock()
        : unlock_sem_(create_semaphore()), exclusive_sem_(create_semaphore()),
          upgrade_sem_(create_semaphore())
    {
    }

    rw_lock(const rw_lock&) = delete;
    rw_lock& operator=(const rw_lock&) = delete;

    // Throws velto::lock_error when 127 writers wait already.
    void lock()
    {
        for (;;) {
            std::uint32_t old = state_.load();
            while (!state_.compare_exchange_weak(old, rw_lock_state::after_lock(old))) {
            }
            if ((old & (rw_lock_state::shared_count_mask | rw_lock_state::exclusive_bit)) == 0)
                return;
            // Both at once: a writer must not take a wake-up meant only for readers.
            HANDLE both[2] = {unlock_sem_, exclusive_sem_};
            WaitForMultipleObjectsEx(2, both, TRUE, INFINITE, FALSE);
        }
    }

    void unlock() noexcept
    {
        std::uint32_t old = state_.load();
        while (!state_.compare_exchange_weak(old, rw_lock_state::after_unlock(old))) {
        }
        wake_waiters(old);
    }

    // Throws velto::lock_error when 2047 readers hold the lock already, or 2047 wait.
    void lock_shared()
    {
        for (;;) {
            std::uint32_t old = state_.load();
            while (!state_.compare_exchange_weak(old, rw_lock_state::after_lock_shared(old))) {
            }
            if ((old & (rw_lock_state::exclusive_bit | rw_lock_state::exclusive_waiting_blocked_bit)) == 0)
                return;
            WaitForSingleObjectEx(unlock_sem_, INFINITE, FALSE);
        }
    }

    void unlock_shared() noexcept
    {
        std::uint32_t old = state_.load();
        while (!state_.compare_exchange_weak(old, rw_lock_state::after_unlock_shared(old))) {
        }
        if (rw_lock_state::shared_count(old) == 1)
            wake_waiters(old);
    }

    // A snapshot of the state word, for diagnostics.
    std::uint32_t state() const noexcept { return state_.load(); }

private:
    static HANDLE create_semaphore()
    {
        HANDLE h = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
        if (h == nullptr)
            velto::throw_wrapped(velto::thread_resource_error());
        return h;
    }

    // old is the word before the hand-over: its counts say who waits for a wake-up.
    void wake_waiters(std::uint32_t old) noexcept
    {
        std::uint32_t writers = rw_lock_state::exclusive_waiting(old);
        std::uint32_t readers = rw_lock_state::shared_waiting(old);
        if (writers != 0)
            ReleaseSemaphore(exclusive_sem_, 1, nullptr);
        if (readers != 0 || writers != 0)
            ReleaseSemaphore(unlock_sem_, static_cast<LONG>(readers + (writers != 0 ? 1 : 0)), nullptr);
    }

    static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the word changes by compare-and-swap");

    std::atomic<std::uint32_t> state_{0};
    // Readers and writers sleep on it; each hand-over releases one count per woken waiter.
    velto::detail::win32::handle_manager unlock_sem_;
    // Writers sleep on it together with the unlock semaphore.
    velto::detail::win32::handle_manager exclusive_sem_;
    // Belongs to upgradable ownership (bit 23), which the registry does not use; created and closed
    // with the others.
    velto::detail::win32::handle_manager upgrade_sem_;
};

} // namespace velto::type_erasure::detail

#endif // VELTO_TYPE_ERASURE_DETAIL_RW_LOCK_HPP
