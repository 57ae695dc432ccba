// The exit clean-up, seen from outside the library: this program loads velto_atomic_debug.dll itself,
// so that unloading it runs the clean-up while the test watches what it frees.
#include "pool_layout.hpp"

#include <velto/atomic/detail/lock_pool.hpp>

#include <tests/support/import_patch.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace lock_pool = velto::atomics::detail::lock_pool;
namespace pool = velto::test::pool;
using pool::fake_address;

namespace {

#if UINTPTR_MAX > 0xFFFFFFFFu
#define VELTO_TEST_SIZE_T "y"
#else
#define VELTO_TEST_SIZE_T "j"
#endif

// The pool's functions, found by their exported names in a module this test loaded.
struct loaded_pool {
    HMODULE module = LoadLibraryW(L"velto_atomic_debug.dll");
    void* (*short_lock)(std::size_t) = find<void*(std::size_t)>(
        "_ZN5velto7atomics6detail9lock_pool10short_lockE" VELTO_TEST_SIZE_T);
    void (*unlock)(void*) = find<void(void*)>("_ZN5velto7atomics6detail9lock_pool6unlockEPv");
    lock_pool::wait_state* (*allocate)(void*, const volatile void*) =
        find<lock_pool::wait_state*(void*, const volatile void*)>(
            "_ZN5velto7atomics6detail9lock_pool19allocate_wait_stateEPvPVKv");
    void (*free)(void*, lock_pool::wait_state*) = find<void(void*, lock_pool::wait_state*)>(
        "_ZN5velto7atomics6detail9lock_pool15free_wait_stateEPvPNS2_10wait_stateE");

    template <class F>
    F* find(const char* name) const
    {
        return module == nullptr ? nullptr : reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

// What the library gives back while it unloads.
std::set<const void*> g_freed_blocks, g_deleted_objects;
void(__cdecl* g_aligned_free)(void*);
void (*g_delete)(void*, std::size_t);

void __cdecl recording_aligned_free(void* block)
{
    g_freed_blocks.insert(block);
    g_aligned_free(block);
}

void recording_delete(void* object, std::size_t size)
{
    g_deleted_objects.insert(object);
    g_delete(object, size);
}

#if UINTPTR_MAX > 0xFFFFFFFFu
constexpr const char* sized_delete = "_ZdlPvy";
#else
constexpr const char* sized_delete = "_ZdlPvj";
#endif

} // namespace

TEST(ExitCleanUp, UnloadingReleasesSparesAndTheListsTheyEmptied)
{
    loaded_pool lib;
    ASSERT_NE(lib.module, nullptr);
    ASSERT_TRUE(lib.short_lock && lib.unlock && lib.allocate && lib.free);

    // Bucket 0x70: five addresses, all released again: five spares in a header of eight.
    void* vls = lib.short_lock(0x70);
    std::vector<lock_pool::wait_state*> spares;
    for (std::uintptr_t n = 0; n < 5; ++n)
        spares.push_back(lib.allocate(vls, fake_address(n)));
    for (lock_pool::wait_state* w : spares)
        lib.free(vls, w);
    const pool::header* emptied = pool::bucket_at(vls).m_header;
    ASSERT_EQ(emptied->capacity, 8u);
    lib.unlock(vls);

    // Bucket 0x71: one address still in use and one spare.
    vls = lib.short_lock(0x71);
    lock_pool::wait_state* in_use = lib.allocate(vls, fake_address(10));
    lock_pool::wait_state* spare = lib.allocate(vls, fake_address(11));
    lib.free(vls, spare);
    spares.push_back(spare);
    const pool::header* still_used = pool::bucket_at(vls).m_header;
    lib.unlock(vls);

    // The patches stay in the unloaded module's memory for good: restoring them afterwards would write
    // to memory that is gone.
    auto* frees = new velto::test::import_patch(lib.module, pool::crt_dll, "_aligned_free", &recording_aligned_free);
    auto* deletes = new velto::test::import_patch(lib.module, pool::cxx_dll, sized_delete, &recording_delete);
    g_aligned_free = frees->original<void __cdecl(void*)>();
    g_delete = deletes->original<void(void*, std::size_t)>();
    ASSERT_TRUE(FreeLibrary(lib.module));
    ASSERT_EQ(GetModuleHandleW(L"velto_atomic_debug.dll"), nullptr) << "the library stayed loaded";

    EXPECT_EQ(g_deleted_objects, std::set<const void*>(spares.begin(), spares.end()));
    EXPECT_EQ(g_deleted_objects.count(in_use), 0u);
    EXPECT_EQ(g_freed_blocks, std::set<const void*>{emptied});
    EXPECT_EQ(g_freed_blocks.count(still_used), 0u);
}

// A thread that dies holding a bucket lock (the system ends all other threads before the clean-up runs)
// must not make the process hang at exit.
TEST(ExitCleanUp, ExitEndsAlthoughAThreadHeldABucketLock)
{
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_GT(length, 0u);
    std::wstring path(self, length);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"test_atomic_exit_holding_lock.exe";

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    CloseHandle(process.hThread);
    const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 99);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the process hung at exit";
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process.hProcess);
}
