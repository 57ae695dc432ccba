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
#include <cmath>
#include <cstdlib>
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

// Each bit position of uniform, independent 32-bit draws is a fair coin, and so is the exclusive or
// of a bit in two independent draws. Hoeffding's inequality bounds the chance that n fair coins give
// a count of ones at least t away from n/2 by 2 exp(-2 t^2 / n); spread over the 64 counts taken here,
// a sound generator fails this check with a probability below 1e-9. A biased bit (a coin of 0.6 or
// worse) or draws that repeat a pattern (a counter, a copy of the previous draw) fail it.
template <class Draw>
testing::AssertionResult bits_look_fair(Draw draw)
{
    constexpr int draws = 4096;
    constexpr double false_failure = 1e-9;
    constexpr int statistics = 64;
    auto bound = [&](int n) {
        return std::ceil(std::sqrt(n * std::log(2.0 * statistics / false_failure) / 2.0));
    };
    int ones[32] = {}, pair_ones[32] = {};
    std::set<unsigned> seen;
    unsigned previous = 0;
    for (int i = 0; i < draws; ++i) {
        const unsigned v = draw();
        seen.insert(v);
        for (int b = 0; b < 32; ++b) {
            ones[b] += (v >> b) & 1;
            if (i % 2 == 1)
                pair_ones[b] += ((v ^ previous) >> b) & 1; // disjoint pairs: independent coins
        }
        previous = v;
    }
    for (int b = 0; b < 32; ++b) {
        if (std::abs(ones[b] - draws / 2) >= bound(draws))
            return testing::AssertionFailure() << "bit " << b << " was 1 in " << ones[b] << " of " << draws;
        if (std::abs(pair_ones[b] - draws / 4) >= bound(draws / 2))
            return testing::AssertionFailure()
                   << "bit " << b << " differed between paired draws " << pair_ones[b] << " times of " << draws / 2;
    }
    // 4096 uniform 32-bit values repeat about 0.002 times; three repeats have a chance near 1e-9.
    if (seen.size() < draws - 2)
        return testing::AssertionFailure() << draws - seen.size() << " draws repeated an earlier one";
    return testing::AssertionSuccess();
}

TEST(RandomDevice, DrawsLookUniformAndIndependent)
{
    random_device rd;
    EXPECT_TRUE(bits_look_fair([&] { return rd(); }));
}

// The check itself: it passes a good generator and refuses the flawed ones that the device must not
// resemble, each of which has every bit both 0 and 1 within a few draws.
TEST(RandomDevice, FairnessCheckRefusesFlawedGenerators)
{
    std::mt19937 good(12345);
    EXPECT_TRUE(bits_look_fair([&] { return static_cast<unsigned>(good()); }));

    std::mt19937 source(54321);
    std::bernoulli_distribution coin(0.6);
    EXPECT_FALSE(bits_look_fair([&] {
        unsigned v = 0;
        for (int b = 0; b < 32; ++b)
            v |= unsigned(coin(source)) << b;
        return v;
    })) << "every bit 1 with probability 0.6";

    unsigned count = 0x9E3779B9u;
    EXPECT_FALSE(bits_look_fair([&] { return count += 0x9E3779B9u; })) << "a Weyl sequence";

    unsigned last = 0;
    int n = 0;
    EXPECT_FALSE(bits_look_fair([&] {
        if (n++ % 2 == 0)
            last = static_cast<unsigned>(source());
        return last;
    })) << "every draw given twice";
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
        // The platform's own answer for the acquisition the device makes: the name, with the type
        // of the last provider enumerated.
        HCRYPTPROV handle = 0;
        ASSERT_FALSE(CryptAcquireContextA(&handle, nullptr, name.c_str(), installed_providers().back().second,
                                          CRYPT_VERIFYCONTEXT | CRYPT_SILENT));
        const int expected = static_cast<int>(GetLastError());
        EXPECT_EQ(expected, static_cast<int>(NTE_KEYSET_NOT_DEF));
        expect_error(e, acquire_prefix + name, expected);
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
