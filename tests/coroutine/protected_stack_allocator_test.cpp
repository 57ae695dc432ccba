/*
 * Tests the protected stack allocator's page layout, the sizes it refuses, and what it does when a
 * platform call fails. VirtualQuery reads back the protection and extent of each region the
 * allocator made. Import patches swap this program's own VirtualAlloc, VirtualProtect and
 * VirtualFree entries for functions that fail or count calls, so the failure paths run without
 * real memory exhaustion. The counting replacement reaches the real VirtualFree through its patch,
 * so its global pointer must be set before allocating.
 */
#include <velto/coroutine/protected_stack_allocator.hpp>
#include <velto/coroutine/stack_traits.hpp>

#include <tests/support/import_patch.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <new>
#include <stdexcept>

namespace {

using velto::coroutines::protected_stack_allocator;
using velto::coroutines::stack_context;
using velto::coroutines::stack_traits;

// Zero-initialized, so if VirtualQuery fails every field reads as zero and the comparisons below
// fail rather than reading garbage.
MEMORY_BASIC_INFORMATION query(const void* p)
{
    MEMORY_BASIC_INFORMATION m{};
    VirtualQuery(p, &m, sizeof m);
    return m;
}

TEST(protected_stack_allocator, usable_pages_lie_above_two_guard_pages_and_a_no_access_page)
{
    const std::size_t page = stack_traits::page_size();
    const struct {
        std::size_t asked, usable;
    } cases[] = {{stack_traits::default_size(), 65536}, {4096, 4096}, {5000, 8192}};
    for (auto c : cases) {
        protected_stack_allocator alloc(c.asked);
        stack_context s = alloc.allocate();
        EXPECT_EQ(s.size, c.usable) << c.asked;
        auto* top = static_cast<char*>(s.sp);
        // sp is the top of the stack, so the usable region runs down size bytes from it.
        auto* bottom = top - s.size;
        auto usable = query(bottom);
        EXPECT_EQ(usable.Protect, static_cast<DWORD>(PAGE_READWRITE));
        EXPECT_EQ(usable.RegionSize, s.size);
        // Below the usable pages come two guard pages, and below those one no-access page that
        // begins the reservation.
        auto guard = query(bottom - 2 * page);
        EXPECT_EQ(guard.Protect, static_cast<DWORD>(PAGE_READWRITE | PAGE_GUARD));
        EXPECT_EQ(guard.RegionSize, 2 * page);
        auto no_access = query(bottom - 3 * page);
        EXPECT_EQ(no_access.Protect, static_cast<DWORD>(PAGE_NOACCESS));
        EXPECT_EQ(no_access.RegionSize, page);
        EXPECT_EQ(no_access.AllocationBase, no_access.BaseAddress) << "the reservation starts with it";
        // Writing the highest and lowest usable bytes shows the whole usable range is committed
        // and writable.
        top[-1] = 1;
        bottom[0] = 1;
        alloc.deallocate(s);
        EXPECT_EQ(s.sp, nullptr);
        EXPECT_EQ(query(top - 1).State, static_cast<DWORD>(MEM_FREE));
    }
}

TEST(protected_stack_allocator, sizes_below_the_minimum_are_refused)
{
    EXPECT_THROW(protected_stack_allocator(stack_traits::minimum_size() - 1), std::invalid_argument);
    EXPECT_NO_THROW(protected_stack_allocator(stack_traits::minimum_size()));
}

LPVOID WINAPI failing_virtual_alloc(LPVOID, SIZE_T, DWORD, DWORD)
{
    // Fails as VirtualAlloc does, null with a last error, which the allocator must turn into
    // std::bad_alloc.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

BOOL WINAPI failing_virtual_protect(LPVOID, SIZE_T, DWORD, PDWORD)
{
    // A failing VirtualProtect leaves ERROR_INVALID_ADDRESS as the last error, which the test
    // expects in the thrown system_error.
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
}

int frees = 0;
velto::test::import_patch* free_patch = nullptr;

// Counts each release, then forwards to the real VirtualFree so the reservation is actually freed.
BOOL WINAPI counting_virtual_free(LPVOID p, SIZE_T size, DWORD type)
{
    ++frees;
    return free_patch->original<BOOL WINAPI(LPVOID, SIZE_T, DWORD)>()(p, size, type);
}

// The allocator is compiled into this program, so the patches below replace this program's own
// imports. Out of line, the allocation reads the patched table rather than an import address the
// compiler loaded earlier in the same function (for the patch's own VirtualProtect calls).
__attribute__((noinline)) stack_context allocate(protected_stack_allocator& alloc)
{
    return alloc.allocate();
}

TEST(protected_stack_allocator, platform_failures_are_reported_and_leak_nothing)
{
    HMODULE self = GetModuleHandleW(nullptr);
    // Constructed before any patch, at the default size.
    protected_stack_allocator alloc;
    {
        velto::test::import_patch p(self, "kernel32.dll", "VirtualAlloc", &failing_virtual_alloc);
        EXPECT_THROW(allocate(alloc), std::bad_alloc);
    }
    {
        velto::test::import_patch p(self, "kernel32.dll", "VirtualProtect", &failing_virtual_protect);
        velto::test::import_patch f(self, "kernel32.dll", "VirtualFree", &counting_virtual_free);
        // Must be set before allocating, since counting_virtual_free calls the original through
        // it.
        free_patch = &f;
        frees = 0;
        try {
            allocate(alloc);
            ADD_FAILURE() << "no exception";
        } catch (const velto::system::system_error& e) {
            EXPECT_EQ(e.code().value(), ERROR_INVALID_ADDRESS);
            EXPECT_EQ(e.code().category(), velto::system::system_category());
        }
        // The reservation succeeded before VirtualProtect failed, so exactly one release means it
        // was not leaked.
        EXPECT_EQ(frees, 1) << "the reservation is released";
    }
}

} // namespace
