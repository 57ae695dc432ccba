// The debug variant's precondition checks: misuse stops the program with the check's text and the
// documented source path.
#include "pool_layout.hpp"

#include <velto/atomic/detail/lock_pool.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace lock_pool = velto::atomics::detail::lock_pool;
namespace pool = velto::test::pool;
using pool::fake_address;
using pool::locked_bucket;

// Each wait-state function given a null lock state must abort; the regex needs the check's text
// followed somewhere by the library's source path.
TEST(PreconditionChecksDeathTest, EveryWaitFunctionNeedsALockState)
{
    const struct {
        const char* function;
        std::function<void()> call;
    } cases[] = {
        {"allocate_wait_state", [] { lock_pool::allocate_wait_state(nullptr, fake_address(1)); }},
        {"free_wait_state", [] { lock_pool::free_wait_state(nullptr, nullptr); }},
        {"wait", [] { lock_pool::wait(nullptr, nullptr); }},
        {"wait_for", [] { lock_pool::wait_for(nullptr, nullptr, 0); }},
        {"notify_one", [] { lock_pool::notify_one(nullptr, fake_address(1)); }},
        {"notify_all", [] { lock_pool::notify_all(nullptr, fake_address(1)); }},
    };
    for (const auto& c : cases)
        EXPECT_DEATH(c.call(), "vls != nullptr.*libs/atomic/src/lock_pool") << c.function;
}

// Each case uses its own bucket. The empty bucket 0x50 has no header yet; after one allocation,
// stray_at_5 fails the range check and stray_at_0 passes it, but its slot holds the state
// allocate_wait_state returned.
TEST(PreconditionChecksDeathTest, FreeingAWaitStateThatIsNotInTheList)
{
    // Wait states as the list would hold them, but never handed out by it.
    static pool::wait_state stray_at_0{1, 0, CONDITION_VARIABLE_INIT};
    // Static storage keeps both stray states at fixed addresses that outlive each call.
    static pool::wait_state stray_at_5{1, 5, CONDITION_VARIABLE_INIT};

    EXPECT_DEATH(
        {
            locked_bucket empty(0x50);
            lock_pool::free_wait_state(empty.vls(), pool::handle(&stray_at_0));
        },
        "m_header != nullptr.*libs/atomic/src/lock_pool");

    EXPECT_DEATH(
        {
            locked_bucket b(0x51);
            lock_pool::allocate_wait_state(b.vls(), fake_address(1));
            lock_pool::free_wait_state(b.vls(), pool::handle(&stray_at_5));
        },
        "index < m_header->size.*libs/atomic/src/lock_pool");

    EXPECT_DEATH(
        {
            locked_bucket b(0x52);
            lock_pool::allocate_wait_state(b.vls(), fake_address(1));
            lock_pool::free_wait_state(b.vls(), pool::handle(&stray_at_0));
        },
        "pw\\[index\\] == w.*libs/atomic/src/lock_pool");
}
