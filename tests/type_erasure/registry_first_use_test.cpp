// Making the registry on first use when the system refuses a semaphore. The registry is process-wide
// and made once, so this program's only test must be the first to call it.
#include <velto/type_erasure/function_registry.hpp>

#include <velto/exception/exception.hpp>
#include <tests/support/import_patch.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using velto::type_erasure::bad_any_cast;
using velto::type_erasure::detail::key_type;
using velto::type_erasure::detail::lookup_function_impl;
using velto::type_erasure::detail::register_function_impl;
using velto::type_erasure::detail::value_type;

// State shared by the two fakes and the test. `calls` counts every creation attempt; `fail_at`
// names the attempt to refuse, and 0 refuses none because counting starts at 1.
struct {
    int calls = 0;
    int fail_at = 0;
    bool arguments_ok = true;
    std::vector<HANDLE> created;
    std::vector<HANDLE> closed;
    HANDLE(WINAPI* real_create)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR) = nullptr;
    BOOL(WINAPI* real_close)(HANDLE) = nullptr;
} sem;

HANDLE WINAPI fake_create(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum, LPCWSTR name)
{
    // Any creation with other arguments clears `arguments_ok`, which is checked once after the
    // successful attempt.
    if (attributes != nullptr || initial != 0 || maximum != 0x7FFFFFFF || name != nullptr)
        sem.arguments_ok = false;
    // The refused attempt still counts as a call, but it returns null with ERROR_NOT_ENOUGH_MEMORY
    // and never enters `created`.
    if (++sem.calls == sem.fail_at) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HANDLE h = sem.real_create(attributes, initial, maximum, name);
    sem.created.push_back(h);
    return h;
}

BOOL WINAPI fake_close(HANDLE h)
{
    sem.closed.push_back(h);
    return sem.real_close(h);
}

// It serves only as a distinct function address to register.
void noop() {}

TEST(RegistryFirstUse, RefusedSemaphoreThrowsAndTheNextCallTriesAgain)
{
    HMODULE library = GetModuleHandleW(L"velto_type_erasure.dll");
    velto::test::import_patch create(library, "kernel32.dll", "CreateSemaphoreW", &fake_create);
    velto::test::import_patch close(library, "kernel32.dll", "CloseHandle", &fake_close);
    sem.real_create = create.original<HANDLE WINAPI(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR)>();
    sem.real_close = close.original<BOOL WINAPI(HANDLE)>();
    const key_type key{&typeid(int)};

    // Whichever of the three semaphores is refused, those made before it are closed again.
    for (int fail_at : {1, 2, 3}) {
        SCOPED_TRACE("refused semaphore " + std::to_string(fail_at));
        sem.calls = 0;
        sem.fail_at = fail_at;
        sem.created.clear();
        sem.closed.clear();
        try {
            lookup_function_impl(key);
            FAIL() << "no error";
        } catch (const velto::thread_resource_error& e) {
            EXPECT_EQ(e.code().value(), 11);
            EXPECT_NE(dynamic_cast<const velto::exception*>(&e), nullptr);
        }
        EXPECT_EQ(sem.calls, fail_at);
        // For example, with fail_at 3 there are 3 calls and 2 semaphores made, and `closed` must
        // hold those same 2 in any order.
        EXPECT_EQ(sem.created.size(), static_cast<std::size_t>(fail_at - 1));
        EXPECT_TRUE(std::is_permutation(sem.closed.begin(), sem.closed.end(), sem.created.begin(),
                                        sem.created.end()));
    }

    sem.calls = 0;
    sem.fail_at = 0;
    sem.created.clear();
    sem.closed.clear();
    // Once no attempt is refused, the registry gets its three semaphores and none is closed; the
    // key is still absent, so the lookup throws bad_any_cast.
    EXPECT_THROW(lookup_function_impl(key), bad_any_cast);
    EXPECT_EQ(sem.calls, 3);
    EXPECT_TRUE(sem.closed.empty());
    EXPECT_TRUE(sem.arguments_ok);

    // Made once: later calls create nothing.
    register_function_impl(key, &noop);
    EXPECT_EQ(lookup_function_impl(key), &noop);
    // The count stays at 3: registering and looking up made no new semaphores.
    EXPECT_EQ(sem.calls, 3);
}

} // namespace
