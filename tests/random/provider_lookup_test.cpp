// How the device finds the provider type it acquires with: the provider list is faked in the library's
// import table and the acquisition records what it was given.
#include <velto/random/random_device.hpp>

#include <velto/system/system_error.hpp>
#include <tests/support/import_patch.hpp>

#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using velto::random::random_device;

// Handle of the random library whose imports are replaced by the fakes below.
HMODULE library() { return GetModuleHandleW(L"velto_random_debug.dll"); }

// One step of the faked enumeration: a provider, or a failure with this error.
struct step {
    // Null means this index fails, and type_or_error is then the error it sets.
    const char* name;
    DWORD type_or_error;
};

// Shared by the fakes and the tests, and reset with fake = {} before each run. arguments_ok only
// ever goes from true to false, so one bad call anywhere shows at the end.
struct fake_state {
    std::vector<step> steps;
    DWORD error_past_end = ERROR_NO_MORE_ITEMS;
    int enum_calls = 0;
    bool arguments_ok = true;
    int acquire_calls = 0;
    std::string acquired_name;
    DWORD acquired_type = 0;
    DWORD acquired_flags = 0;
    bool container_null = false;
} fake;

// Every faked acquisition fails with this code, so each construction throws and nothing is ever
// opened or released.
constexpr DWORD acquire_error = static_cast<DWORD>(NTE_KEYSET_NOT_DEF);

// Indices past the list fail with error_past_end, and a null-named step fails with its own error.
// Otherwise the fake copies the name, sets the length including the terminator, and returns the
// type.
BOOL WINAPI fake_enum(DWORD index, DWORD* reserved, DWORD flags, DWORD* type, LPSTR name, DWORD* length)
{
    ++fake.enum_calls;
    // Every call must offer the whole 80-byte buffer again.
    if (reserved != nullptr || flags != 0 || *length != 80)
        fake.arguments_ok = false;
    if (index >= fake.steps.size()) {
        SetLastError(fake.error_past_end);
        return FALSE;
    }
    const step& s = fake.steps[index];
    if (s.name == nullptr) {
        SetLastError(s.type_or_error);
        return FALSE;
    }
    // The names used here are far shorter than the 80-byte buffer checked above.
    std::strcpy(name, s.name);
    *length = static_cast<DWORD>(std::strlen(s.name) + 1);
    *type = s.type_or_error;
    return TRUE;
}

// Records what it was given, then fails, so the test can read the provider type the lookup chose.
BOOL WINAPI fake_acquire(HCRYPTPROV*, LPCSTR container, LPCSTR name, DWORD type, DWORD flags)
{
    ++fake.acquire_calls;
    fake.container_null = container == nullptr;
    fake.acquired_name = name;
    fake.acquired_type = type;
    fake.acquired_flags = flags;
    SetLastError(acquire_error);
    return FALSE;
}

// An index that fails with ERROR_MORE_DATA: the lookup must skip it and read on.
const step fail_more_data{nullptr, ERROR_MORE_DATA};
const step fail_general{nullptr, static_cast<DWORD>(NTE_FAIL)};

struct lookup_case {
    const char* title;
    std::vector<step> steps;
    const char* requested;
    DWORD expected_type;
    DWORD error_past_end = ERROR_NO_MORE_ITEMS;
};

TEST(ProviderLookup, TypeComesFromTheExactMatchOrTheLastProviderEnumerated)
{
    // Matching is exact and case-sensitive over the whole name, so "beta", "Bet" and "Beta " all
    // fall back to the last type read, 24. An empty list gives PROV_RSA_FULL.
    const std::vector<lookup_case> cases = {
        {"exact match", {{"Alpha", 1}, {"Beta", 13}, {"Gamma", 24}}, "Beta", 13},
        {"first provider", {{"Alpha", 1}, {"Beta", 13}, {"Gamma", 24}}, "Alpha", 1},
        {"absent: last one's type", {{"Alpha", 1}, {"Beta", 13}, {"Gamma", 24}}, "Delta", 24},
        {"case differs", {{"Alpha", 1}, {"Beta", 13}, {"Gamma", 24}}, "beta", 24},
        {"prefix only", {{"Alpha", 1}, {"Beta", 13}, {"Gamma", 24}}, "Bet", 24},
        {"longer name", {{"Alpha", 1}, {"Beta", 13}, {"Gamma", 24}}, "Beta ", 24},
        {"failed index skipped", {{"Alpha", 1}, fail_more_data, {"Beta", 13}}, "Beta", 13},
        {"failed index skipped, absent", {{"Alpha", 1}, fail_more_data, {"Beta", 13}}, "Gamma", 13},
        {"failure last: last success", {{"Alpha", 1}, {"Beta", 13}, fail_general}, "Gamma", 13},
        {"no provider at all", {}, "Alpha", PROV_RSA_FULL},
        // A list that cannot be read at any index never reports its end.
        {"every index fails", {}, "Alpha", PROV_RSA_FULL, static_cast<DWORD>(NTE_FAIL)},
    };
    velto::test::import_patch enumerate(library(), "advapi32.dll", "CryptEnumProvidersA", &fake_enum);
    velto::test::import_patch acquire(library(), "advapi32.dll", "CryptAcquireContextA", &fake_acquire);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Clears counters and recorded arguments left by the previous case.
        fake = {};
        fake.steps = c.steps;
        fake.error_past_end = c.error_past_end;
        try {
            random_device rd(c.requested);
            ADD_FAILURE() << "constructed";
        } catch (const velto::system::system_error& e) {
            // The thrown code is the one the fake acquisition set, so the failure came from
            // acquisition and not from the lookup.
            EXPECT_EQ(e.code().value(), static_cast<int>(acquire_error));
        }
        EXPECT_TRUE(fake.arguments_ok);
        EXPECT_EQ(fake.acquire_calls, 1);
        EXPECT_EQ(fake.acquired_type, c.expected_type);
        EXPECT_EQ(fake.acquired_name, c.requested);
        EXPECT_TRUE(fake.container_null);
        // CRYPT_VERIFYCONTEXT | CRYPT_SILENT: no key container, no user interface.
        EXPECT_EQ(fake.acquired_flags, 0xF0000040u);
    }
}

TEST(ProviderLookup, EnumerationStopsAtTheMatch)
{
    velto::test::import_patch enumerate(library(), "advapi32.dll", "CryptEnumProvidersA", &fake_enum);
    velto::test::import_patch acquire(library(), "advapi32.dll", "CryptAcquireContextA", &fake_acquire);
    fake = {};
    fake.steps = {{"Alpha", 1}, {"Beta", 13}, {"Gamma", 24}};
    EXPECT_THROW(random_device{"Alpha"}, velto::system::system_error);
    // "Alpha" matches at index 0, so only one call is made.
    EXPECT_EQ(fake.enum_calls, 1);
    fake.enum_calls = 0;
    EXPECT_THROW(random_device{"Delta"}, velto::system::system_error);
    // "Delta" reads all three providers plus one call past the end before giving up.
    EXPECT_EQ(fake.enum_calls, 4);
}

// Where the provider list cannot be enumerated, the default provider still opens and draws.
TEST(ProviderLookup, DefaultProviderOpensWithoutAnEnumeration)
{
    // Only enumeration is faked; acquisition and drawing go through the real imports.
    velto::test::import_patch enumerate(library(), "advapi32.dll", "CryptEnumProvidersA", &fake_enum);
    fake = {};
    random_device rd;
    unsigned bits = 0;
    // Sixty-four draws OR-ed together: any set bit shows that the device drew real values.
    for (int i = 0; i < 64; ++i)
        bits |= rd();
    EXPECT_NE(bits, 0u);
    // The empty fake reports the end at index 0, so exactly one call was made before the device
    // opened.
    EXPECT_EQ(fake.enum_calls, 1);
}

} // namespace
