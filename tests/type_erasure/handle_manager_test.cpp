// The handle owner: what it closes (seen through the library's CloseHandle import), and duplication.
#include <velto/type_erasure/detail/handle_manager.hpp>

#include <velto/exception/exception.hpp>
#include <velto/type_erasure/thread_exceptions.hpp>
#include <tests/support/import_patch.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using velto::detail::win32::handle_manager;

// Each handle that velto_type_erasure.dll passes to CloseHandle, in call order; the fixture clears
// it on construction, so every test starts from an empty list.
std::vector<HANDLE> closed;
BOOL(WINAPI* real_close)(HANDLE) = nullptr;

// Records the handle and then forwards it, so the handle really closes and is still recorded.
BOOL WINAPI recording_close(HANDLE h)
{
    closed.push_back(h);
    return real_close(h);
}

class HandleManager : public ::testing::Test {
protected:
    // Only the DLL's own CloseHandle import is redirected, so the test's direct CloseHandle calls
    // on the released event and on the duplicate reach the system without being recorded.
    HandleManager()
        : patch_(GetModuleHandleW(L"velto_type_erasure.dll"), "kernel32.dll", "CloseHandle", &recording_close)
    {
        real_close = patch_.original<BOOL WINAPI(HANDLE)>();
        closed.clear();
    }

    static HANDLE new_event()
    {
        HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        EXPECT_NE(h, nullptr);
        return h;
    }

    // GetHandleInformation fails for a closed handle, so a nonzero result means the handle is
    // still open.
    static bool is_open(HANDLE h)
    {
        DWORD flags;
        return GetHandleInformation(h, &flags) != 0;
    }

private:
    velto::test::import_patch patch_;
};

TEST_F(HandleManager, DestructionClosesOnlyValidHandles)
{
    HANDLE event = new_event();
    // Only the event should reach CloseHandle; null and INVALID_HANDLE_VALUE are held without
    // being closed, and `!m` is true only for null, not for INVALID_HANDLE_VALUE.
    for (HANDLE h : {event, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        handle_manager m(h);
        EXPECT_EQ(static_cast<void*>(m), h);
        EXPECT_EQ(!m, h == nullptr);
    }
    EXPECT_EQ(closed, std::vector<HANDLE>{event});
    EXPECT_FALSE(handle_manager());
}

TEST_F(HandleManager, ReleaseGivesUpOwnership)
{
    HANDLE event = new_event();
    HANDLE released;
    {
        handle_manager m(event);
        released = m.release();
        EXPECT_TRUE(!m);
    }
    EXPECT_EQ(released, event);
    EXPECT_TRUE(closed.empty());
    EXPECT_TRUE(is_open(event));
    CloseHandle(event);
}

TEST_F(HandleManager, AssignmentClosesTheValidHandleItReplaces)
{
    HANDLE first = new_event(), second = new_event(), third = new_event();
    {
        handle_manager m(first);
        m = second;
        EXPECT_EQ(closed, std::vector<HANDLE>{first});
        EXPECT_EQ(static_cast<void*>(m), second);
        // Replacing second closes it, but replacing INVALID_HANDLE_VALUE with third closes
        // nothing, so the list is {first, second}.
        m = INVALID_HANDLE_VALUE;
        m = third;
        EXPECT_EQ(closed, (std::vector<HANDLE>{first, second}));
        // Taking over the handle it owns already must leave it open.
        m = third;
        EXPECT_EQ(closed.size(), 2u);
        EXPECT_TRUE(is_open(third));
    }
    // Leaving the scope closes third, the one handle still owned.
    EXPECT_EQ(closed, (std::vector<HANDLE>{first, second, third}));
}

TEST_F(HandleManager, SwapExchangesOwnership)
{
    HANDLE a = new_event(), b = new_event();
    {
        handle_manager ma(a), mb(b);
        ma.swap(mb);
        EXPECT_EQ(static_cast<void*>(ma), b);
        EXPECT_EQ(static_cast<void*>(mb), a);
        handle_manager empty;
        empty.swap(ma);
        EXPECT_TRUE(!ma);
        EXPECT_EQ(static_cast<void*>(empty), b);
    }
    // Locals are destroyed in reverse order: `empty` closes b, `mb` closes a, and `ma`, now null,
    // closes nothing.
    EXPECT_EQ(closed, (std::vector<HANDLE>{b, a}));
}

TEST_F(HandleManager, DuplicateIsANewHandleToTheSameObject)
{
    handle_manager m(new_event());
    HANDLE copy = m.duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, static_cast<void*>(m));
    ASSERT_TRUE(SetEvent(copy)) << "same access as the original";
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    // All bits are set first, so the inherit check only passes if GetHandleInformation actually
    // cleared them.
    DWORD flags = ~DWORD(0);
    ASSERT_TRUE(GetHandleInformation(copy, &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    CloseHandle(copy);
    // The copy was closed directly rather than through the DLL, and `m` still owns the event, so
    // nothing is recorded yet.
    EXPECT_TRUE(closed.empty());
}

TEST_F(HandleManager, FailedDuplicateThrowsThreadResourceError)
{
    handle_manager empty;
    try {
        empty.duplicate();
        FAIL() << "duplicated a null handle";
    } catch (const velto::thread_resource_error& e) {
        EXPECT_EQ(e.code().value(), 11);
        EXPECT_EQ(e.code().category(), velto::system::generic_category());
        EXPECT_EQ(std::string(e.what()),
                  std::string("velto::thread_resource_error: ") + std::strerror(11) + " [generic:11]");
        EXPECT_NE(dynamic_cast<const velto::exception*>(&e), nullptr) << "thrown through the wrapper";
        EXPECT_NE(dynamic_cast<const velto::thread_exception*>(&e), nullptr);
    }
}

} // namespace
