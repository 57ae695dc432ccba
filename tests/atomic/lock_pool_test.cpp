// Bucket selection, the bucket locks and the fences.
#include <tests/support/eventually.hpp>

#include <velto/atomic/detail/lock_pool.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace lock_pool = velto::atomics::detail::lock_pool;
using velto::test::eventually;

namespace {

// Locks and at once unlocks the bucket for hash, returning its handle; the handle's address
// identifies the bucket without leaving it held.
std::uintptr_t handle_of(std::size_t hash)
{
    void* vls = lock_pool::short_lock(hash);
    lock_pool::unlock(vls);
    return reinterpret_cast<std::uintptr_t>(vls);
}

} // namespace

TEST(LockPoolBuckets, OnlyTheLowByteOfTheHashChoosesTheBucket)
{
    // 0x100, 0xFFFFFF00 and ~0xFF all have low byte 0x00, so they must land in bucket zero;
    // 0x1234567 ends in 0x67.
    const std::uintptr_t zero = handle_of(0x00);
    EXPECT_EQ(handle_of(0x100), zero);
    EXPECT_EQ(handle_of(0xFFFFFF00u), zero);
    EXPECT_EQ(handle_of(~static_cast<std::size_t>(0xFF)), zero);
    EXPECT_EQ(handle_of(0x1234567u), handle_of(0x67));
    // Neighbouring buckets sit 64 bytes apart.
    EXPECT_EQ(handle_of(0x02) - handle_of(0x01), 64u);
}

TEST(LockPoolBuckets, TwoHundredFiftySixCacheLineBucketsInOneArray)
{
    // Each of the 256 handles is 64-byte aligned and lies at first + 64 * i, so the buckets form
    // one contiguous array of cache-line-sized slots.
    const std::uintptr_t first = handle_of(0);
    std::set<std::uintptr_t> distinct;
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uintptr_t h = handle_of(i);
        EXPECT_EQ(h % 64, 0u) << "bucket " << i;
        EXPECT_EQ(h, first + 64 * i) << "bucket " << i;
        distinct.insert(h);
    }
    EXPECT_EQ(distinct.size(), 256u);
}

TEST(LockPoolBuckets, ShortAndLongLockAreTheSameLock)
{
    // unlock takes only the handle, so a bucket locked by long_lock is released the same way as
    // one locked by short_lock.
    void* by_long = lock_pool::long_lock(0x3C);
    // Released through the handle alone: another thread must get the bucket afterwards.
    lock_pool::unlock(by_long);
    // 0x13C has the same low byte as 0x3C, so it must yield the same handle.
    void* by_short = lock_pool::short_lock(0x13C);
    EXPECT_EQ(by_short, by_long);

    std::atomic<bool> other_got_it{false};
    std::thread other([&] {
        void* vls = lock_pool::long_lock(0x3C);
        other_got_it = true;
        lock_pool::unlock(vls);
    });
    // Gives the other thread time to reach long_lock before checking that it is still shut out.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(other_got_it) << "long_lock passed a bucket held through short_lock";
    lock_pool::unlock(by_short);
    EXPECT_TRUE(eventually([&] { return other_got_it.load(); }));
    other.join();
}

TEST(LockPoolBuckets, AHeldBucketDelaysOnlyHashesOfThatBucket)
{
    // 0xABC05 ends in 05 and must wait for this bucket; 0x04, 0x06, 0x1106 and 0xFF map to other
    // buckets and must get through meanwhile.
    void* held = lock_pool::short_lock(0x05);

    std::atomic<bool> same_bucket_done{false};
    std::atomic<bool> other_buckets_done{false};
    std::thread same([&] {
        void* vls = lock_pool::short_lock(0xABC05);
        same_bucket_done = true;
        lock_pool::unlock(vls);
    });
    std::thread others([&] {
        for (std::size_t hash : {0x04u, 0x06u, 0x1106u, 0xFFu}) {
            void* vls = lock_pool::short_lock(hash);
            lock_pool::unlock(vls);
        }
        other_buckets_done = true;
    });

    // The other buckets are confirmed finished before the pause, so their progress cannot depend
    // on bucket 5 being released.
    EXPECT_TRUE(eventually([&] { return other_buckets_done.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(same_bucket_done) << "a second thread took bucket 5 while it was held";
    lock_pool::unlock(held);
    EXPECT_TRUE(eventually([&] { return same_bucket_done.load(); }));
    same.join();
    others.join();
}

TEST(LockPoolFences, TakeNoBucketLock)
{
    // Hold every bucket in another thread: a fence that touched the pool's locks would block here.
    std::atomic<bool> all_held{false};
    std::atomic<bool> release{false};
    // Holds all 256 buckets at once, so any bucket a fence might take is already held.
    std::thread holder([&] {
        std::vector<void*> handles;
        for (std::size_t i = 0; i < 256; ++i)
            handles.push_back(lock_pool::short_lock(i));
        all_held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (void* vls : handles)
            lock_pool::unlock(vls);
    });
    ASSERT_TRUE(eventually([&] { return all_held.load(); }));

    std::atomic<bool> fenced{false};
    std::thread fencer([&] {
        lock_pool::thread_fence();
        lock_pool::signal_fence();
        fenced = true;
    });
    EXPECT_TRUE(eventually([&] { return fenced.load(); }));
    // Release comes only after the fence has finished, so the holder could not have let it through
    // early.
    release = true;
    fencer.join();
    holder.join();
}
