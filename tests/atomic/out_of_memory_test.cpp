// Out of memory: allocate_wait_state returns null and leaves the list as it was, and the null wait
// state makes waiting poll, so a waiter still sees its value change. No error is reported.
#include <tests/support/eventually.hpp>
#include "pool_layout.hpp"

#include <velto/atomic/detail/lock_pool.hpp>

#include <tests/support/import_patch.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>

namespace lock_pool = velto::atomics::detail::lock_pool;
namespace pool = velto::test::pool;
using pool::fake_address;
using pool::locked_bucket;
using velto::test::eventually;
using velto::test::import_patch;

namespace {

// Counts calls to either refusing allocator. Each test resets it after installing its patches, so
// a count of 1 covers only the allocate_wait_state call under test. It is atomic because the
// polling test's waiter threads reach the patched allocators too.
std::atomic<int> g_refused{0};

// Installed over _aligned_malloc (size, alignment) in the pool module's import table. It refuses
// every request, which is how the pool's list headers fail to appear.
void* __cdecl no_aligned_memory(std::size_t, std::size_t)
{
    ++g_refused;
    return nullptr;
}

// Installed over the non-throwing operator new that wait states come from. Returning null is the
// normal failure result of that form of new.
void* no_nothrow_memory(std::size_t, const std::nothrow_t&) noexcept
{
    ++g_refused;
    return nullptr;
}


} // namespace

// Bucket 0x40 has no list yet, so the first address must obtain a header. With that request
// refused, allocate_wait_state gives null after exactly one attempt and the bucket's header
// pointer stays null.
TEST(OutOfMemory, NoFirstHeaderMeansNoList)
{
    locked_bucket b(0x40);
    import_patch headers(pool::pool_module(), pool::crt_dll, "_aligned_malloc", &no_aligned_memory);
    g_refused = 0;
    EXPECT_EQ(lock_pool::allocate_wait_state(b.vls(), fake_address(1)), nullptr);
    EXPECT_EQ(g_refused, 1);
    EXPECT_EQ(b.list(), nullptr);
}

// Four addresses fill the first header (capacity 4), so a fifth forces growth. Refusing the larger
// header must leave the old one in place with every address and wait state in its slot.
TEST(OutOfMemory, AFailedGrowthKeepsTheOldHeader)
{
    locked_bucket b(0x41);
    std::vector<lock_pool::wait_state*> held;
    for (std::uintptr_t n = 0; n < 4; ++n)
        held.push_back(lock_pool::allocate_wait_state(b.vls(), fake_address(n)));
    const pool::header* full = b.list();
    ASSERT_EQ(full->size, 4u);
    ASSERT_EQ(full->capacity, 4u);
    {
        import_patch headers(pool::pool_module(), pool::crt_dll, "_aligned_malloc", &no_aligned_memory);
        g_refused = 0;
        // This is the one growth attempt, counted by g_refused. The checks below show the old
        // header was neither replaced nor edited.
        EXPECT_EQ(lock_pool::allocate_wait_state(b.vls(), fake_address(4)), nullptr);
        EXPECT_EQ(g_refused, 1);
        EXPECT_EQ(b.list(), full);
        EXPECT_EQ(full->size, 4u);
        EXPECT_EQ(full->capacity, 4u);
        for (std::uintptr_t n = 0; n < 4; ++n) {
            EXPECT_EQ(pool::addresses(full)[n], fake_address(n));
            EXPECT_EQ(pool::wait_states(full)[n], held[n]);
        }
        // Addresses already in the list need no memory.
        EXPECT_EQ(lock_pool::allocate_wait_state(b.vls(), fake_address(2)), held[2]);
        // The lookup above added a holder to held[2]. Freeing it here drops the count back to one,
        // so the final loop brings it to zero.
        lock_pool::free_wait_state(b.vls(), held[2]);
    }
    // Once memory is back the list grows as usual.
    lock_pool::wait_state* fifth = lock_pool::allocate_wait_state(b.vls(), fake_address(4));
    ASSERT_NE(fifth, nullptr);
    // With allocation restored, growth goes from 4 to 8, as in the growth test.
    EXPECT_EQ(b.list()->capacity, 8u);
    lock_pool::free_wait_state(b.vls(), fifth);
    for (lock_pool::wait_state* w : held)
        lock_pool::free_wait_state(b.vls(), w);
}

// Headers are still available here, so only the wait state for a new address is refused. There are
// no spares yet, so the second address has to allocate one.
TEST(OutOfMemory, NoWaitStateLeavesTheListUnchanged)
{
    locked_bucket b(0x42);
    lock_pool::wait_state* first = lock_pool::allocate_wait_state(b.vls(), fake_address(1));
    ASSERT_NE(first, nullptr);
    {
        import_patch states(pool::pool_module(), pool::cxx_dll, pool::nothrow_new, &no_nothrow_memory);
        g_refused = 0;
        EXPECT_EQ(lock_pool::allocate_wait_state(b.vls(), fake_address(2)), nullptr);
        EXPECT_EQ(g_refused, 1);
    }
    // A failed wait-state allocation must leave no half-filled slot: size stays 1, and slot 1
    // holds neither an address nor a wait state.
    const pool::header* h = b.list();
    EXPECT_EQ(h->size, 1u);
    EXPECT_EQ(pool::addresses(h)[1], nullptr);
    EXPECT_EQ(pool::wait_states(h)[1], nullptr);
    lock_pool::free_wait_state(b.vls(), first);
}

// Both allocators are refused for the whole test, so every waiter gets a null wait state and
// polls. The test shows all four still leave their loops once value changes under the bucket lock.
TEST(OutOfMemory, WaitersFallBackToPollingAndStillSeeTheChange)
{
    constexpr std::size_t hash = 0x43;
    constexpr int waiters = 4;
    static int value = 0;
    import_patch headers(pool::pool_module(), pool::crt_dll, "_aligned_malloc", &no_aligned_memory);
    import_patch states(pool::pool_module(), pool::cxx_dll, pool::nothrow_new, &no_nothrow_memory);

    std::atomic<int> polling{0}, done{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i) {
        threads.emplace_back([&] {
            // Each waiter holds bucket 0x43 from here until unlock. A null-state wait drops the
            // lock while it yields, and that is what lets the main thread's locked_bucket below
            // get in.
            void* vls = lock_pool::short_lock(hash);
            lock_pool::wait_state* w = lock_pool::allocate_wait_state(vls, &value);
            if (w == nullptr)
                ++polling;
            bool timed_wait = false;
            while (value == 0) {
                // Alternate both forms of waiting; each returns after one yield.
                if (timed_wait)
                    lock_pool::wait_for(vls, w, 1000000000);
                else
                    lock_pool::wait(vls, w);
                timed_wait = !timed_wait;
            }
            // free_wait_state with a null state does nothing, so the same exit path serves both
            // cases.
            lock_pool::free_wait_state(vls, w);
            lock_pool::unlock(vls);
            ++done;
        });
    }
    // This waits until all four waiters have received null, so every one of them is in its loop
    // before value changes.
    ASSERT_TRUE(eventually([&] { return polling.load() == waiters; }));
    {
        locked_bucket b(hash);
        EXPECT_EQ(b.list(), nullptr);
        value = 1;
        // There is no list to search, so this wakes nobody. The waiters see value == 1 on their
        // next poll.
        lock_pool::notify_all(b.vls(), &value);
    }
    EXPECT_TRUE(eventually([&] { return done.load() == waiters; }));
    for (std::thread& t : threads)
        t.join();
}
