// The registry's reader-writer lock on its own: its state transitions, its counter limits and writer
// preference with real threads.
#include <velto/type_erasure/detail/rw_lock.hpp>
#include <tests/support/eventually.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using velto::test::eventually;
using velto::type_erasure::detail::rw_lock;
namespace st = velto::type_erasure::detail::rw_lock_state;

// These helpers build states in the layout the tests assume: active readers from bit 0, waiting
// readers from bit 11, waiting writers from bit 24. For example, readers(2) | writers_waiting(1)
// is 2 + (1 << 24).
constexpr std::uint32_t readers(std::uint32_t n) { return n; }
constexpr std::uint32_t readers_waiting(std::uint32_t n) { return n << 11; }
constexpr std::uint32_t writer = st::exclusive_bit;
constexpr std::uint32_t writers_waiting(std::uint32_t n) { return n << 24; }
constexpr std::uint32_t blocked = st::exclusive_waiting_blocked_bit;

// One call to a pure state function from rw_lock_state: `op` maps `old_state` to the state after
// the step, or throws lock_error when `overflows` is set.
struct transition {
    const char* title;
    std::uint32_t (*op)(std::uint32_t);
    std::uint32_t old_state;
    std::uint32_t new_state; // ignored when the step overflows
    bool overflows;
};

// The limits the table demands are 2047 active readers, 2047 waiting readers and 127 waiting
// writers. When a writer leaves with 2 writers and 5 readers waiting, only writers_waiting(1)
// remains: the exclusive, blocked and waiting-reader bits all clear.
TEST(RwLock, StateTransitions)
{
    const transition cases[] = {
        {"writer takes a free lock", st::after_lock, 0, writer, false},
        {"writer waits for readers", st::after_lock, readers(3), readers(3) | writers_waiting(1) | blocked,
         false},
        {"writer waits for a writer", st::after_lock, writer | writers_waiting(5) | blocked,
         writer | writers_waiting(6) | blocked, false},
        {"128th waiting writer", st::after_lock, readers(1) | writers_waiting(127) | blocked, 0, true},
        {"reader joins readers", st::after_lock_shared, readers(4), readers(5), false},
        {"2048th reader", st::after_lock_shared, readers(2047), 0, true},
        {"reader waits behind a waiting writer", st::after_lock_shared,
         readers(2) | writers_waiting(1) | blocked,
         readers(2) | readers_waiting(1) | writers_waiting(1) | blocked, false},
        {"reader waits for a writer", st::after_lock_shared, writer, writer | readers_waiting(1), false},
        {"2048th waiting reader", st::after_lock_shared, writer | readers_waiting(2047), 0, true},
        {"writer leaves, no waiters", st::after_unlock, writer, 0, false},
        {"writer leaves: one writer and every reader released", st::after_unlock,
         writer | writers_waiting(2) | readers_waiting(5) | blocked, writers_waiting(1), false},
        {"reader leaves, others stay", st::after_unlock_shared,
         readers(3) | readers_waiting(4) | writers_waiting(1) | blocked,
         readers(2) | readers_waiting(4) | writers_waiting(1) | blocked, false},
        {"last reader leaves: waiters released", st::after_unlock_shared,
         readers(1) | readers_waiting(4) | writers_waiting(1) | blocked, 0, false},
        {"last reader leaves, no waiters", st::after_unlock_shared, readers(1), 0, false},
    };
    for (const transition& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.overflows)
            EXPECT_THROW(c.op(c.old_state), velto::lock_error);
        else
            EXPECT_EQ(c.op(c.old_state), c.new_state);
    }
}

TEST(RwLock, TwoThousandFortyEighthReaderIsRefused)
{
    rw_lock lock;
    for (int i = 0; i < 2047; ++i)
        lock.lock_shared();
    EXPECT_THROW(lock.lock_shared(), velto::lock_error);
    // The refused request must not change the count, or the 2047 unlocks below would not bring the
    // state back to 0.
    EXPECT_EQ(lock.state(), readers(2047)) << "a refused reader leaves no trace";
    for (int i = 0; i < 2047; ++i)
        lock.unlock_shared();
    EXPECT_EQ(lock.state(), 0u);
    // Taking the lock exclusively proves that no reader count was left behind.
    lock.lock();
    lock.unlock();
}

TEST(RwLock, HundredTwentyEighthWaitingWriterIsRefused)
{
    rw_lock lock;
    std::atomic<int> inside{0}, overlaps{0}, done{0};
    // This one shared hold keeps all 127 writers waiting, so none can get in until it is released.
    lock.lock_shared();
    std::vector<std::thread> writers;
    for (int i = 0; i < 127; ++i)
        writers.emplace_back([&] {
            lock.lock();
            // A nonzero previous value means another writer was inside at the same moment.
            if (inside.fetch_add(1) != 0)
                ++overlaps;
            std::this_thread::yield();
            inside.fetch_sub(1);
            lock.unlock();
            ++done;
        });
    // Failures below still let the writers in and join them: a test must not leave threads behind.
    if (eventually([&] { return st::exclusive_waiting(lock.state()) == 127; })) {
        // A refused writer must leave the state exactly as it found it, including the
        // waiting-writer count of 127.
        std::uint32_t before = lock.state();
        EXPECT_THROW(lock.lock(), velto::lock_error);
        EXPECT_EQ(lock.state(), before);
    } else {
        ADD_FAILURE() << "writers never all waited: state " << std::hex << lock.state();
    }

    EXPECT_EQ(done, 0);
    // Releasing the only reader lets the writers through one at a time; afterwards `overlaps` must
    // still be 0.
    lock.unlock_shared();
    for (auto& t : writers)
        t.join();
    EXPECT_EQ(done, 127);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(lock.state(), 0u);
}

TEST(RwLock, ArrivingReadersWaitWhileAWriterWaits)
{
    rw_lock lock;
    std::atomic<bool> writer_in{false}, writer_saw_reader{false}, reader_in{false};
    // This starts at 1 to count the test thread's own shared hold, taken on the next line.
    std::atomic<int> readers_inside{1};
    lock.lock_shared();

    std::thread w([&] {
        lock.lock();
        writer_in = true;
        writer_saw_reader = readers_inside != 0;
        lock.unlock();
    });
    // The blocked bit shows that the writer has queued behind the reader.
    EXPECT_TRUE(eventually([&] { return (lock.state() & blocked) != 0; }));

    std::thread r([&] {
        lock.lock_shared();
        ++readers_inside;
        reader_in = true;
        --readers_inside;
        lock.unlock_shared();
    });
    // A waiting-reader count of 1 means the new reader queued instead of joining the reader still
    // holding the lock.
    EXPECT_TRUE(eventually([&] { return st::shared_waiting(lock.state()) == 1; }));
    EXPECT_FALSE(reader_in) << "the reader joined although a writer waits";
    EXPECT_FALSE(writer_in);

    // The count is lowered before unlocking, so a writer admitted by the unlock sees 0.
    --readers_inside;
    lock.unlock_shared();
    w.join();
    r.join();
    EXPECT_TRUE(writer_in);
    EXPECT_TRUE(reader_in);
    // The writer saw no reader inside: it ran after the first reader left and before the late
    // reader, which had queued behind it, entered.
    EXPECT_FALSE(writer_saw_reader);
    EXPECT_EQ(lock.state(), 0u);
}

// Readers whose holds overlap keep the lock shared all the time; writers must still get through, and
// nobody may meet a writer inside.
TEST(RwLock, WritersGetThroughOverlappingReadersAndExcludeEveryone)
{
    rw_lock lock;
    std::atomic<int> readers_inside{0}, writers_inside{0}, violations{0}, writes_done{0};
    std::atomic<bool> stop{false};
    constexpr int writer_threads = 2, writes_each = 200;

    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            while (!stop) {
                lock.lock_shared();
                ++readers_inside;
                if (writers_inside != 0)
                    ++violations;
                // The signal fence keeps the compiler from dropping the loop, and the spin
                // lengthens each hold so that readers overlap.
                for (int spin = 0; spin < 200; ++spin)
                    std::atomic_signal_fence(std::memory_order_seq_cst);
                std::this_thread::yield();
                --readers_inside;
                lock.unlock_shared();
            }
        });
    for (int i = 0; i < writer_threads; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < writes_each; ++n) {
                lock.lock();
                // A writer must never find another writer or any reader inside.
                if (writers_inside.fetch_add(1) != 0 || readers_inside != 0)
                    ++violations;
                writers_inside.fetch_sub(1);
                lock.unlock();
                ++writes_done;
            }
        });

    bool writers_finished = eventually([&] { return writes_done == writer_threads * writes_each; });
    // This is a snapshot taken for the failure message, because the readers are stopped only after
    // it.
    int writes_in_time = writes_done;
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(writers_finished) << "writers starved: " << writes_in_time << " writes done in time";
    EXPECT_EQ(violations, 0);
    // All threads have left, so every reader and writer count must be back at 0.
    EXPECT_EQ(lock.state(), 0u);
}

} // namespace
