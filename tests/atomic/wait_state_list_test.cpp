// The per-bucket wait-state list: creation, sharing, growth, removal, spares, and the address search.
#include "pool_layout.hpp"

#include <velto/atomic/detail/lock_pool.hpp>

#include <tests/support/import_patch.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

namespace lock_pool = velto::atomics::detail::lock_pool;
namespace pool = velto::test::pool;
using pool::fake_address;
using pool::locked_bucket;

namespace {

// Checks the list invariants and returns the addresses in use, in slot order.
std::vector<const volatile void*> checked_addresses(const pool::header* h)
{
    std::vector<const volatile void*> in_use;
    // Header blocks come from the aligned allocator and are expected on a 16-byte boundary. The
    // address array starts 16 bytes in.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h) % 16, 0u);
    // Capacities grow 4, 8, 16 and so on, so each one must be a multiple of 4.
    EXPECT_EQ(h->capacity % 4, 0u);
    EXPECT_LE(h->size, h->capacity);
    // Slots run in this order: in-use slots, then spare wait states, then empty slots. Once a slot
    // without a wait state appears, no later slot may hold one.
    bool spares_ended = false;
    for (std::uint32_t i = 0; i < h->capacity; ++i) {
        lock_pool::wait_state* w = pool::wait_states(h)[i];
        // Only slots below size carry an address. From size up the address must be null, even
        // where a spare wait state sits.
        if (i < h->size) {
            EXPECT_NE(pool::addresses(h)[i], nullptr) << "slot " << i;
            in_use.push_back(pool::addresses(h)[i]);
        } else {
            EXPECT_EQ(pool::addresses(h)[i], nullptr) << "slot " << i;
        }
        if (w == nullptr) {
            EXPECT_GE(i, h->size) << "in-use slot " << i << " has no wait state";
            spares_ended = true;
        } else {
            EXPECT_FALSE(spares_ended) << "spare after a null slot at " << i;
            // Every wait state, in use or spare, must record the slot it occupies. Swaps on
            // release have to keep this field current.
            EXPECT_EQ(pool::view(w).index, i) << "slot " << i;
        }
    }
    return in_use;
}

} // namespace

// The first address in bucket 0x20 creates a four-slot list. Asking again for the same address
// shares the wait state through its reference count instead of taking a second slot.
TEST(WaitStateList, FirstWaiterCreatesAListOfFourAndHoldersShareTheWaitState)
{
    locked_bucket b(0x20);
    ASSERT_EQ(b.list(), nullptr);
    const volatile void* a = fake_address(1);

    lock_pool::wait_state* w = lock_pool::allocate_wait_state(b.vls(), a);
    ASSERT_NE(w, nullptr);
    pool::header* h = b.list();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->capacity, 4u);
    EXPECT_EQ(h->size, 1u);
    EXPECT_EQ(pool::view(w).ref_count, 1u);
    EXPECT_EQ(pool::view(w).index, 0u);
    EXPECT_EQ(pool::addresses(h)[0], a);
    EXPECT_EQ(pool::wait_states(h)[0], w);
    checked_addresses(h);

    // The same address returns the same wait state and raises ref_count to 2. size stays 1.
    EXPECT_EQ(lock_pool::allocate_wait_state(b.vls(), a), w);
    EXPECT_EQ(pool::view(w).ref_count, 2u);
    EXPECT_EQ(h->size, 1u);

    lock_pool::free_wait_state(b.vls(), w);
    EXPECT_EQ(pool::view(w).ref_count, 1u);
    EXPECT_EQ(h->size, 1u) << "the address lost its slot while a holder remained";
    EXPECT_EQ(pool::addresses(h)[0], a);

    // This release drops the last holder, so the slot empties: size becomes 0 and the address is
    // cleared.
    lock_pool::free_wait_state(b.vls(), w);
    EXPECT_EQ(h->size, 0u);
    EXPECT_EQ(pool::addresses(h)[0], nullptr);
    EXPECT_EQ(pool::wait_states(h)[0], w) << "a released wait state stays as a spare";
    EXPECT_EQ(b.list(), h) << "the header is kept while the process runs";
    // An ordinary release does not set the bucket's release-spares flag.
    EXPECT_FALSE(b.get().m_release_spares);
}

// Capacity doubles when the fifth and ninth addresses arrive, and each time the list moves to a
// new header. Slot order and wait states carry over unchanged.
TEST(WaitStateList, GrowsFromFourToEightToSixteenKeepingEverySlot)
{
    locked_bucket b(0x21);
    std::vector<lock_pool::wait_state*> held;
    std::vector<const pool::header*> headers;
    std::vector<std::uint32_t> capacities;
    for (std::uintptr_t n = 0; n < 9; ++n) {
        held.push_back(lock_pool::allocate_wait_state(b.vls(), fake_address(n)));
        ASSERT_NE(held.back(), nullptr);
        headers.push_back(b.list());
        capacities.push_back(b.list()->capacity);
    }
    // Entry n is the capacity after n + 1 addresses.
    const std::vector<std::uint32_t> expected{4, 4, 4, 4, 8, 8, 8, 8, 16};
    EXPECT_EQ(capacities, expected);
    EXPECT_EQ(headers[0], headers[3]);
    EXPECT_NE(headers[4], headers[3]) << "a fifth address needs a new header";
    EXPECT_EQ(headers[4], headers[7]);
    EXPECT_NE(headers[8], headers[7]);

    const pool::header* h = b.list();
    EXPECT_EQ(h->capacity, 16u);
    EXPECT_EQ(h->size, 9u);
    const std::vector<const volatile void*> in_use = checked_addresses(h);
    for (std::uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(in_use[i], fake_address(i));
        EXPECT_EQ(pool::wait_states(h)[i], held[i]) << "slot " << i;
    }
    for (lock_pool::wait_state* w : held)
        lock_pool::free_wait_state(b.vls(), w);
    // Freeing every holder empties the list, but capacity 16 remains.
    EXPECT_EQ(h->size, 0u);
    EXPECT_EQ(b.list()->capacity, 16u) << "a list never shrinks";
}

// Releasing a slot that is not last moves the last in-use address and wait state into the gap. It
// also rewrites their index, keeping the in-use slots contiguous.
TEST(WaitStateList, ReleasingSwapsTheLastSlotIntoTheGap)
{
    locked_bucket b(0x22);
    const volatile void* a = fake_address(10);
    const volatile void* c = fake_address(11);
    const volatile void* d = fake_address(12);
    lock_pool::wait_state* wa = lock_pool::allocate_wait_state(b.vls(), a);
    lock_pool::wait_state* wc = lock_pool::allocate_wait_state(b.vls(), c);
    lock_pool::wait_state* wd = lock_pool::allocate_wait_state(b.vls(), d);
    const pool::header* h = b.list();

    // The last slot: only its address goes; its wait state becomes the first spare.
    lock_pool::free_wait_state(b.vls(), wd);
    EXPECT_EQ(h->size, 2u);
    EXPECT_EQ(pool::addresses(h)[2], nullptr);
    EXPECT_EQ(pool::wait_states(h)[2], wd);
    // This restores a, c, d in slots 0 to 2 before the swap case below.
    EXPECT_EQ(lock_pool::allocate_wait_state(b.vls(), d), wd) << "the spare is handed out again";

    // Slot 0 of three: the last address and wait state move into slot 0, the released one to slot 2.
    lock_pool::free_wait_state(b.vls(), wa);
    EXPECT_EQ(h->size, 2u);
    EXPECT_EQ(pool::addresses(h)[0], d);
    EXPECT_EQ(pool::wait_states(h)[0], wd);
    EXPECT_EQ(pool::view(wd).index, 0u);
    EXPECT_EQ(pool::addresses(h)[1], c);
    EXPECT_EQ(pool::wait_states(h)[1], wc);
    EXPECT_EQ(pool::addresses(h)[2], nullptr);
    EXPECT_EQ(pool::wait_states(h)[2], wa);
    EXPECT_EQ(pool::view(wa).index, 2u);
    checked_addresses(h);

    // c is the last in-use slot (1 of 2) and d then the only one, so neither release needs a swap.
    lock_pool::free_wait_state(b.vls(), wc);
    lock_pool::free_wait_state(b.vls(), wd);
    EXPECT_EQ(h->size, 0u);
    checked_addresses(h);
}

namespace {

// Counts calls to either failing allocator. A plain int is enough because only the test thread
// allocates here.
int g_allocations = 0;

void* __cdecl failing_aligned_malloc(std::size_t, std::size_t)
{
    ++g_allocations;
    return nullptr;
}

void* failing_nothrow_new(std::size_t, const std::nothrow_t&)
{
    ++g_allocations;
    return nullptr;
}

} // namespace

// The three wait states are released from the last slot to the first. Each release is then of the
// last in-use slot, so each wait state stays in its own slot as a spare, and new address n takes
// first[n].
TEST(WaitStateList, SparesServeNewAddressesWithoutAllocating)
{
    locked_bucket b(0x23);
    std::vector<lock_pool::wait_state*> first;
    for (std::uintptr_t n = 0; n < 3; ++n)
        first.push_back(lock_pool::allocate_wait_state(b.vls(), fake_address(20 + n)));
    std::vector<CONDITION_VARIABLE*> conds;
    for (lock_pool::wait_state* w : first)
        conds.push_back(&pool::view(w).cond);
    for (auto it = first.rbegin(); it != first.rend(); ++it)
        lock_pool::free_wait_state(b.vls(), *it);

    // From here, any allocation would return null and raise g_allocations, so a non-zero count
    // means a spare was bypassed.
    velto::test::import_patch no_headers(pool::pool_module(), pool::crt_dll, "_aligned_malloc",
                                         &failing_aligned_malloc);
    velto::test::import_patch no_states(pool::pool_module(), pool::cxx_dll, pool::nothrow_new,
                                        &failing_nothrow_new);
    g_allocations = 0;
    for (std::uintptr_t n = 0; n < 3; ++n) {
        lock_pool::wait_state* w = lock_pool::allocate_wait_state(b.vls(), fake_address(30 + n));
        ASSERT_EQ(w, first[n]) << "address " << n;
        // The condition variable sits at the same place, so the object itself was reused rather
        // than rebuilt.
        EXPECT_EQ(&pool::view(w).cond, conds[n]);
        // A reused spare starts again at one holder.
        EXPECT_EQ(pool::view(w).ref_count, 1u);
    }
    EXPECT_EQ(g_allocations, 0);
    for (lock_pool::wait_state* w : first)
        lock_pool::free_wait_state(b.vls(), w);
}

// The search is linear below 10 addresses and vectorised from 10 on (16, 8 and 4 addresses a step);
// both must find every present address at its slot and report absent ones absent.
TEST(WaitStateList, EveryPresentAddressIsFoundAndAbsentOnesAreNot)
{
    // Sizes 1 to 70 cross the search's switch at 10 addresses and several growth points. Every
    // size is checked with both present and absent addresses.
    locked_bucket b(0x24);
    std::vector<lock_pool::wait_state*> held;
    for (std::uintptr_t count = 1; count <= 70; ++count) {
        held.push_back(lock_pool::allocate_wait_state(b.vls(), fake_address(count - 1)));
        ASSERT_NE(held.back(), nullptr);
        const pool::header* h = b.list();
        ASSERT_EQ(h->size, count);

        // A present address gives its own wait state (and one more holder, given back at once).
        for (std::uintptr_t i = 0; i < count; ++i) {
            lock_pool::wait_state* w = lock_pool::allocate_wait_state(b.vls(), fake_address(i));
            ASSERT_EQ(w, held[i]) << "count " << count << ", address " << i;
            lock_pool::free_wait_state(b.vls(), w);
        }
        EXPECT_EQ(h->size, count);

        // Absent addresses get a new slot: the next one, one that differs from a present address in
        // the high half only (64-bit), and the address just below the first.
        const auto first = reinterpret_cast<std::uintptr_t>(fake_address(0));
        // first - 16 is 0xFFF0, below every fake address, since these start at 0x10000.
        std::vector<const volatile void*> absent{fake_address(count),
                                                 reinterpret_cast<const volatile void*>(first - 16)};
#if UINTPTR_MAX > 0xFFFFFFFFu
        // fake_address adds at most 2 << 32 to the high half, so adding 1 << 40 gives a value no
        // fake address has. Its low half equals a present address.
        absent.push_back(reinterpret_cast<const volatile void*>(
            reinterpret_cast<std::uintptr_t>(fake_address(count - 1)) + (std::uintptr_t{1} << 40)));
#endif
        for (const volatile void* a : absent) {
            // An absent address takes the next slot, count. Freeing it returns size to count and
            // leaves its wait state as a spare.
            lock_pool::wait_state* w = lock_pool::allocate_wait_state(b.vls(), a);
            ASSERT_NE(w, nullptr);
            const pool::header* now = b.list();
            EXPECT_EQ(now->size, count + 1) << "count " << count << ": an absent address was found";
            EXPECT_EQ(pool::view(w).index, count);
            lock_pool::free_wait_state(b.vls(), w);
        }
    }
    for (lock_pool::wait_state* w : held)
        lock_pool::free_wait_state(b.vls(), w);
    // Invariants must still hold once every slot is empty and the list has grown past 64.
    checked_addresses(b.list());
}
