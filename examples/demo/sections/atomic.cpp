/*
 * Exercises velto::atomics::atomic on a 32-byte struct and on an int64. Four threads update the
 * struct through compare-exchange loops, a waiter blocks in wait() until a store and notify_one,
 * and wait_for runs on a value nobody changes. Four more threads then count with relaxed
 * fetch_add. The printed consistency check holds only if every struct update was applied as a
 * whole.
 */
#include "../demo.hpp"

#include <velto/atomic/atomic.hpp>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <thread>
#include <vector>

namespace {

// 32 bytes: too wide for one lock-free instruction, so the lock pool guards it.
struct account {
    std::int64_t balance;
    std::int64_t deposits;
    std::int64_t withdrawals;
    std::int64_t version;
};

} // namespace

VELTO_DEMO_SECTION(50, "atomic: a 32-byte struct shared by threads, wait/notify, a lock-free counter")
{
    velto::atomics::atomic<account> shared{account{1000, 0, 0, 0}};
    std::cout << "   atomic<account>: " << sizeof(account) << " bytes, lock-free: " << std::boolalpha
              << shared.is_lock_free() << '\n';

    constexpr int threads = 4;
    constexpr int updates = 2500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&shared, t] {
            for (int i = 0; i < updates; ++i) {
                // seen is loaded once per update; a failed compare_exchange_weak writes the
                // current value into seen, so the loop rebuilds next from it and tries again,
                // which also absorbs the weak form's spurious failures.
                account seen = shared.load();
                account next;
                do {
                    next = seen;
                    // Threads 0 and 2 deposit 3 and threads 1 and 3 withdraw 1, so 4 x 2500
                    // updates end at deposits 5000, withdrawals 5000, balance 1000 + 15000 - 5000
                    // = 11000 and version 10000.
                    if (t % 2 == 0) {
                        next.balance += 3;
                        ++next.deposits;
                    } else {
                        next.balance -= 1;
                        ++next.withdrawals;
                    }
                    ++next.version;
                } while (!shared.compare_exchange_weak(seen, next));
            }
        });
    }
    for (std::thread& w : workers)
        w.join();
    const account end = shared.load();
    std::cout << "   " << threads << " threads x " << updates << " compare_exchange updates: balance "
              << end.balance << ", deposits " << end.deposits << ", withdrawals " << end.withdrawals
              << ", version " << end.version << '\n';
    // The invariant every whole update keeps: the balance follows from the counts, and version
    // rises once per deposit or withdrawal.
    std::cout << "   consistent: " << (end.balance == 1000 + 3 * end.deposits - end.withdrawals &&
                                       end.version == end.deposits + end.withdrawals)
              << '\n';

    const account before = shared.load();
    account seen_by_waiter{};
    std::thread waiter([&] {
        // wait blocks only while the value equals before; the 50 ms sleep gives the waiter time to
        // block first, and if the store comes earlier the value already differs.
        shared.wait(before);
        seen_by_waiter = shared.load();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    account changed = before;
    changed.balance += 500;
    ++changed.deposits;
    ++changed.version;
    shared.store(changed);
    shared.notify_one();
    waiter.join();
    std::cout << "   a waiter slept in wait() until the notifier stored version " << changed.version
              << "; it woke and read balance " << seen_by_waiter.balance << '\n';
    // Nothing stores after changed, so this wait can end only through its 20 ms limit.
    std::cout << "   wait_for on the unchanged value, 20 ms: changed = "
              << shared.wait_for(changed, std::chrono::milliseconds(20)) << '\n';

    // 8 bytes: the processor's own instructions, no lock.
    velto::atomics::atomic<std::int64_t> hits{0};
    std::vector<std::thread> counters;
    for (int t = 0; t < threads; ++t)
        counters.emplace_back([&hits] {
            // Relaxed order is enough because the count is read only after join; the expected
            // total is 4 x 2500 = 10000.
            for (int i = 0; i < updates; ++i)
                hits.fetch_add(1, std::memory_order_relaxed);
        });
    for (std::thread& c : counters)
        c.join();
    std::cout << "   atomic<int64_t>: lock-free: " << hits.is_lock_free() << "; " << threads << " threads x "
              << updates << " fetch_add: " << hits.load() << '\n';
}
