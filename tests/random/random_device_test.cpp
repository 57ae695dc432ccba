// The random device against the platform's real providers; failures of single calls are faked in the
// library's import table.
#include <velto/random/random_device.hpp>

#include <velto/exception/exception.hpp>
#include <velto/system/system_error.hpp>
#include <tests/support/import_patch.hpp>

#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using velto::random::random_device;

const char default_provider[] = "Microsoft Base Cryptographic Provider v1.0";
const std::string acquire_prefix =
    "velto::random_device: Could not acquire CSP context Cryptographic Service Provider ";

HMODULE library() { return GetModuleHandleW(L"velto_random_debug.dll"); }

std::vector<std::pair<std::string, DWORD>> installed_providers()
{
    std::vector<std::pair<std::string, DWORD>> providers;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD length = sizeof name, type = 0;
        if (CryptEnumProvidersA(i, nullptr, 0, &type, name, &length))
            providers.emplace_back(name, type);
        else if (GetLastError() == ERROR_NO_MORE_ITEMS)
            break;
    }
    return providers;
}

bool starts_with(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Checks the thrown object: its type, its code and the pieces of its text around the system message.
void expect_error(const velto::system::system_error& e, const std::string& prefix, int value)
{
    std::string what = e.what();
    EXPECT_TRUE(starts_with(what, prefix + ": ")) << what;
    EXPECT_TRUE(ends_with(what, " [system:" + std::to_string(value) + "]")) << what;
    EXPECT_EQ(e.code().value(), value);
    EXPECT_EQ(e.code().category(), velto::system::system_category());
    auto* wrapped = dynamic_cast<const velto::exception*>(&e);
    ASSERT_NE(wrapped, nullptr) << "thrown through the wrapper";
    EXPECT_EQ(wrapped->throw_line(), -1);
}

TEST(RandomDevice, DrawsDifferAndCoverEveryBit)
{
    random_device rd;
    std::set<unsigned> seen;
    unsigned any_one = 0, any_zero = 0;
    for (int i = 0; i < 512; ++i) {
        unsigned v = rd();
        seen.insert(v);
        any_one |= v;
        any_zero |= ~v;
    }
    // 512 uniform 32-bit values repeat with a probability of about 3e-5; two repeats are allowed.
    EXPECT_GE(seen.size(), 510u);
    EXPECT_EQ(any_one, 0xFFFFFFFFu) << "some bit was never 1";
    EXPECT_EQ(any_zero, 0xFFFFFFFFu) << "some bit was never 0";
}

TEST(RandomDevice, FeedsStandardDistributions)
{
    random_device rd;
    std::uniform_int_distribution<int> die(1, 6);
    std::set<int> faces;
    for (int i = 0; i < 600; ++i) {
        int face = die(rd);
        ASSERT_GE(face, 1);
        ASSERT_LE(face, 6);
        faces.insert(face);
    }
    EXPECT_EQ(faces.size(), 6u);
}

TEST(RandomDevice, EntropyIsTenForEveryProvider)
{
    EXPECT_EQ(random_device().entropy(), 10.0);
    int acquired = 0;
    for (const auto& [name, type] : installed_providers()) {
        try {
            random_device rd(name);
            EXPECT_EQ(rd.entropy(), 10.0) << name;
            ++acquired;
        } catch (const velto::system::system_error&) {
            // Not every installed provider can be opened without a key container.
        }
    }
    EXPECT_GE(acquired, 2);
}

TEST(RandomDevice, NonexistentProviderThrows)
{
    const std::string name = "Velto Nonexistent Cryptographic Provider";
    try {
        random_device rd(name);
        FAIL() << "constructed";
    } catch (const velto::system::system_error& e) {
        EXPECT_NE(e.code().value(), 0);
        expect_error(e, acquire_prefix + name, e.code().value());
    }
}

// The registry that backs acquisition ignores letter case, so a wrong-case name of a provider still
// opens when the last provider enumerated has the same type. One of another type proves that the
// enumeration did not match the name: acquisition gets the wrong type and fails.
TEST(RandomDevice, ProviderNameInWrongCaseIsNotFound)
{
    auto providers = installed_providers();
    ASSERT_FALSE(providers.empty());
    DWORD last_type = providers.back().second;
    // One of another type that opens by its own name.
    std::string name;
    for (const auto& [candidate, type] : providers) {
        if (type == last_type)
            continue;
        try {
            random_device{candidate};
            name = candidate;
            break;
        } catch (const velto::system::system_error&) {
        }
    }
    ASSERT_FALSE(name.empty()) << "no provider of another type opens";

    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    try {
        random_device rd(name);
        FAIL() << "constructed";
    } catch (const velto::system::system_error& e) {
        EXPECT_EQ(e.code().value(), static_cast<int>(NTE_PROV_TYPE_NO_MATCH));
        expect_error(e, acquire_prefix + name, static_cast<int>(NTE_PROV_TYPE_NO_MATCH));
    }
}

TEST(RandomDevice, ConcurrentDrawsOnOneObject)
{
    random_device rd;
    std::atomic<unsigned> any_one{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            try {
                unsigned bits = 0;
                for (int i = 0; i < 1000; ++i)
                    bits |= rd();
                any_one |= bits;
            } catch (...) {
                ++failures;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(any_one, 0xFFFFFFFFu);
}

BOOL WINAPI failing_gen_random(HCRYPTPROV, DWORD, BYTE*)
{
    SetLastError(static_cast<DWORD>(NTE_FAIL));
    return FALSE;
}

TEST(RandomDevice, FailedReadThrowsAndLeavesTheDeviceUsable)
{
    random_device rd;
    {
        velto::test::import_patch gen(library(), "advapi32.dll", "CryptGenRandom", &failing_gen_random);
        try {
            rd();
            FAIL() << "drew a number";
        } catch (const velto::system::system_error& e) {
            expect_error(e,
                         std::string("velto::random_device: error while reading Cryptographic Service "
                                     "Provider ") + default_provider,
                         static_cast<int>(NTE_FAIL));
        }
    }
    unsigned bits = 0;
    for (int i = 0; i < 64; ++i)
        bits |= rd();
    EXPECT_NE(bits, 0u);
}

struct release_record {
    int calls = 0;
    HCRYPTPROV handle = 0;
    DWORD flags = ~DWORD(0);
    std::string debug_text;
} released;
BOOL(WINAPI* real_release)(HCRYPTPROV, DWORD) = nullptr;

BOOL WINAPI recording_release(HCRYPTPROV handle, DWORD flags)
{
    ++released.calls;
    released.handle = handle;
    released.flags = flags;
    return real_release(handle, flags);
}

BOOL WINAPI failing_release(HCRYPTPROV handle, DWORD flags)
{
    recording_release(handle, flags);
    SetLastError(static_cast<DWORD>(NTE_BAD_UID));
    return FALSE;
}

void WINAPI capture_debug_text(LPCSTR text) { released.debug_text += text; }

TEST(RandomDevice, DestructionReleasesTheProvider)
{
    released = {};
    velto::test::import_patch release(library(), "advapi32.dll", "CryptReleaseContext", &recording_release);
    real_release = release.original<BOOL WINAPI(HCRYPTPROV, DWORD)>();
    { random_device rd; }
    EXPECT_EQ(released.calls, 1);
    EXPECT_NE(released.handle, 0u);
    EXPECT_EQ(released.flags, 0u);
}

TEST(RandomDevice, FailedReleaseIsReportedWithoutThrowing)
{
    released = {};
    velto::test::import_patch release(library(), "advapi32.dll", "CryptReleaseContext", &failing_release);
    velto::test::import_patch debug(library(), "kernel32.dll", "OutputDebugStringA", &capture_debug_text);
    real_release = release.original<BOOL WINAPI(HCRYPTPROV, DWORD)>();
    EXPECT_NO_THROW({ random_device rd; });
    EXPECT_EQ(released.calls, 1);
    std::string expected = std::string("velto::random_device: Could not release CSP context Cryptographic "
                                       "Service Provider ") + default_provider + ": ";
    EXPECT_TRUE(starts_with(released.debug_text, expected)) << released.debug_text;
    std::string code = " [system:" + std::to_string(static_cast<int>(NTE_BAD_UID)) + "]";
    EXPECT_TRUE(ends_with(released.debug_text, code)) << released.debug_text;
}

} // namespace
