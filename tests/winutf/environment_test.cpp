// Environment wrappers: UTF-8 names and values on the wide process environment.
#include <velto/winutf/cstdlib.hpp>

#include <tests/support/import_patch.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#ifndef VELTO_WINUTF_DLL
#error "VELTO_WINUTF_DLL names the library under test"
#endif

namespace {

namespace wu = velto::winutf;

// Maps a null result to the marker "<null>", so a missing variable can be compared with EXPECT_EQ
// and printed instead of being dereferenced.
std::string text(const char* p)
{
    return p != nullptr ? p : "<null>";
}

std::wstring wide_value(const wchar_t* name)
{
    // Reads the variable straight through the wide API, so the library is checked against the
    // platform and not against itself.
    wchar_t buffer[1024];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    // The API returns the size it needs when 1024 units are too few, so any n of 1024 or more
    // gives an empty string; a missing variable also returns 0 and reads as empty.
    return std::wstring(buffer, n < 1024 ? n : 0);
}

bool wide_exists(const wchar_t* name)
{
    wchar_t buffer[2];
    // An empty value also returns 0 and leaves the last error untouched, so the error is cleared
    // first; only ERROR_ENVVAR_NOT_FOUND then means missing. A longer value returns a nonzero
    // needed size, which also counts as existing.
    SetLastError(ERROR_SUCCESS);
    return GetEnvironmentVariableW(name, buffer, 2) != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

TEST(Getenv, MissingEmptyAndNonAscii)
{
    // Removing the variable first makes sure it is missing whatever an earlier run or test left.
    SetEnvironmentVariableW(L"VELTO_WU_MISSING", nullptr);
    EXPECT_EQ(wu::getenv("VELTO_WU_MISSING"), nullptr);

    ASSERT_TRUE(SetEnvironmentVariableW(L"VELTO_WU_EMPTY", L""));
    const char* empty = wu::getenv("VELTO_WU_EMPTY");
    ASSERT_NE(empty, nullptr) << "an empty value is not a missing variable";
    EXPECT_STREQ(empty, "");
    // The platform answers 0 for an empty value and leaves the last error as it was.
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    empty = wu::getenv("VELTO_WU_EMPTY");
    ASSERT_NE(empty, nullptr) << "a stale last error does not make it missing";
    EXPECT_STREQ(empty, "");

    // The same name is looked up below by its UTF-8 bytes; the value holds a surrogate pair, which
    // must come back as a single four-byte sequence.
    ASSERT_TRUE(SetEnvironmentVariableW(L"VELTO_WU_\xE9", L"caf\xE9 \xD83D\xDE00"));
    const char* value = wu::getenv("VELTO_WU_\xC3\xA9");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "caf\xC3\xA9 \xF0\x9F\x98\x80");
}

using get_function = std::remove_pointer_t<decltype(&GetEnvironmentVariableW)>;
// Set from the patch before any lookup, because counting_get forwards every call through it.
get_function* real_get = nullptr;
// Counts only the library's own calls: the patch replaces its import, not the test's calls to the
// platform.
int get_calls = 0;

DWORD WINAPI counting_get(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    ++get_calls;
    return real_get(name, buffer, size);
}

TEST(Getenv, SixtyThreeCharactersTakeOneQuerySixtyFourTwo)
{
    // Only the library module's import of GetEnvironmentVariableW is redirected, so the test's own
    // SetEnvironmentVariableW calls are not counted.
    velto::test::import_patch patch(GetModuleHandleW(VELTO_WINUTF_DLL), "kernel32.dll", "GetEnvironmentVariableW",
                                    &counting_get);
    real_get = patch.original<get_function>();

    const std::wstring v63(63, L'x');
    SetEnvironmentVariableW(L"VELTO_WU_LEN", v63.c_str());
    get_calls = 0;
    EXPECT_EQ(text(wu::getenv("VELTO_WU_LEN")), std::string(63, 'x'));
    // With a first buffer of 64 wide units, 63 characters and their terminator fit in one query.
    EXPECT_EQ(get_calls, 1);

    const std::wstring v64(64, L'y');
    SetEnvironmentVariableW(L"VELTO_WU_LEN", v64.c_str());
    get_calls = 0;
    EXPECT_EQ(text(wu::getenv("VELTO_WU_LEN")), std::string(64, 'y'));
    // 64 characters need 65 units, so the first query answers with that size and a second, larger
    // query follows.
    EXPECT_EQ(get_calls, 2);

    // 300 characters of two bytes each: a result beyond the in-object 255 bytes.
    const std::wstring long_value(300, L'\xE9');
    SetEnvironmentVariableW(L"VELTO_WU_LEN", long_value.c_str());
    std::string expected;
    for (int i = 0; i < 300; ++i)
        expected += "\xC3\xA9";
    EXPECT_EQ(text(wu::getenv("VELTO_WU_LEN")), expected);
}

// First query: the value needs 100 characters; second: the variable changed in between.
DWORD second_answer = 0;
DWORD second_error = 0;
int changing_calls = 0;

// The first call claims 100 units are needed without writing anything; the second writes an empty
// string and answers whatever the current case sets, so the library sees the variable change
// between its two queries.
DWORD WINAPI changing_get(LPCWSTR, LPWSTR buffer, DWORD)
{
    if (++changing_calls == 1)
        return 100;
    buffer[0] = L'\0';
    SetLastError(second_error);
    return second_answer;
}

TEST(Getenv, VariableChangedBetweenTheTwoQueriesGivesNull)
{
    SetEnvironmentVariableW(L"VELTO_WU_KEEP", L"kept");
    // Kept to show at the end that the failed lookups below do not overwrite this thread's earlier
    // result.
    const char* previous = wu::getenv("VELTO_WU_KEEP");
    ASSERT_STREQ(previous, "kept");

    velto::test::import_patch patch(GetModuleHandleW(VELTO_WINUTF_DLL), "kernel32.dll", "GetEnvironmentVariableW",
                                    &changing_get);
    const struct {
        DWORD answer, error;
        const char* what;
    } cases[] = {
        {200, ERROR_SUCCESS, "grown beyond the 100 offered"},
        {100, ERROR_SUCCESS, "grown to exactly the 100 offered"},
        {0, ERROR_ENVVAR_NOT_FOUND, "removed"},
    };
    for (const auto& c : cases) {
        changing_calls = 0;
        second_answer = c.answer;
        second_error = c.error;
        // 200 is still too big for the 100 offered, 100 equals the room and so did not fit, and 0
        // with ERROR_ENVVAR_NOT_FOUND means removed; each must give null.
        EXPECT_EQ(wu::getenv("VELTO_WU_CHANGING"), nullptr) << c.what;
        // Exactly two queries: the library gives up instead of retrying with a third.
        EXPECT_EQ(changing_calls, 2);
    }
    EXPECT_STREQ(previous, "kept") << "a null lookup leaves the thread's previous result in place";
}

TEST(Getenv, ResultsBelongToTheirThread)
{
    SetEnvironmentVariableW(L"VELTO_WU_T1", L"one");
    SetEnvironmentVariableW(L"VELTO_WU_T2", std::wstring(200, L'\x20AC').c_str()); // heap result
    std::atomic<int> stage{0};
    const char* main_result = wu::getenv("VELTO_WU_T1");
    std::string seen_by_thread;
    const char* thread_result = nullptr;
    // The thread takes its result, signals stage 1, then waits for stage 2 so that the main
    // thread's second lookup happens while both results are alive.
    std::thread other([&] {
        thread_result = wu::getenv("VELTO_WU_T2");
        stage = 1;
        // Wait until the main thread has looked up again on its side.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The 30-second deadline keeps a broken handshake from hanging the run.
        while (stage.load() != 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        seen_by_thread = text(thread_result);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (stage.load() != 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(stage.load(), 1);
    const char* again = wu::getenv("VELTO_WU_T1");
    stage = 2;
    other.join();

    EXPECT_NE(thread_result, main_result);
    // A repeated lookup on one thread reuses the same result object, so the old pointer now shows
    // the new value.
    EXPECT_EQ(again, main_result) << "same thread, same result object";
    EXPECT_STREQ(again, "one");
    std::string euros;
    for (int i = 0; i < 200; ++i)
        euros += "\xE2\x82\xAC";
    EXPECT_EQ(seen_by_thread, euros) << "the main thread's lookup did not disturb the other's result";
}

// Many threads each holding a heap result end together, round after round: a per-thread result freed
// by the run-time's thread-exit destructors could be freed after its storage was gone.
TEST(Getenv, ThreadsEndingTogether)
{
    // 100 three-byte characters are 300 UTF-8 bytes, beyond the 255 kept in the object.
    SetEnvironmentVariableW(L"VELTO_WU_MANY", std::wstring(100, L'\x20AC').c_str()); // 300 bytes: heap
    std::string euros;
    for (int i = 0; i < 100; ++i)
        euros += "\xE2\x82\xAC";
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> go{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                if (text(wu::getenv("VELTO_WU_MANY")) != euros)
                    ++wrong;
                while (!go.load())
                    std::this_thread::yield();
            });
        go = true;
        for (auto& t : threads)
            t.join();
        ASSERT_EQ(wrong.load(), 0) << "round " << round;
    }
}

TEST(Setenv, OverwriteFlag)
{
    SetEnvironmentVariableW(L"VELTO_WU_SET", nullptr);
    // Overwrite flag 0 still creates a missing variable; only an existing one is left alone.
    EXPECT_EQ(wu::setenv("VELTO_WU_SET", "\xC3\xA9t\xC3\xA9", 0), 0);
    EXPECT_EQ(wide_value(L"VELTO_WU_SET"), L"\xE9t\xE9") << "a missing variable is created";
    EXPECT_EQ(wu::setenv("VELTO_WU_SET", "new", 0), 0);
    EXPECT_EQ(wide_value(L"VELTO_WU_SET"), L"\xE9t\xE9") << "an existing one is kept";
    EXPECT_EQ(wu::setenv("VELTO_WU_SET", "new", 1), 0);
    EXPECT_EQ(wide_value(L"VELTO_WU_SET"), L"new");

    SetEnvironmentVariableW(L"VELTO_WU_SET_EMPTY", L"");
    // A stale ERROR_ENVVAR_NOT_FOUND must not make the empty variable look missing, which would
    // let flag 0 overwrite it.
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    EXPECT_EQ(wu::setenv("VELTO_WU_SET_EMPTY", "x", 0), 0);
    EXPECT_EQ(wide_value(L"VELTO_WU_SET_EMPTY"), L"") << "an empty value exists too";

    // An empty name and a name containing '=' are refused with -1.
    EXPECT_EQ(wu::setenv("", "x", 1), -1);
    EXPECT_EQ(wu::setenv("A=B", "x", 1), -1);
}

TEST(Unsetenv, RemovesTheVariable)
{
    SetEnvironmentVariableW(L"VELTO_WU_\xE9_UNSET", L"x");
    // Set by wide name and removed by UTF-8 name, then checked both through the platform and
    // through the wrapper.
    EXPECT_EQ(wu::unsetenv("VELTO_WU_\xC3\xA9_UNSET"), 0);
    EXPECT_FALSE(wide_exists(L"VELTO_WU_\xE9_UNSET"));
    EXPECT_EQ(wu::getenv("VELTO_WU_\xC3\xA9_UNSET"), nullptr);
}

TEST(Putenv, NameBeforeTheFirstEqualsSign)
{
    char two[] = "VELTO_WU_PUT=a=b";
    // Only the first '=' splits the string, so the value keeps the later '='.
    EXPECT_EQ(wu::putenv(two), 0);
    EXPECT_EQ(wide_value(L"VELTO_WU_PUT"), L"a=b");

    char none[] = "VELTO_WU_PUT_NONE";
    // Without '=' the call fails and nothing is created.
    EXPECT_EQ(wu::putenv(none), -1);
    EXPECT_FALSE(wide_exists(L"VELTO_WU_PUT_NONE"));

    char no_name[] = "=x";
    EXPECT_EQ(wu::putenv(no_name), -1);

    char empty_value[] = "VELTO_WU_PUT_EMPTY=";
    // "NAME=" creates an empty variable rather than removing it.
    EXPECT_EQ(wu::putenv(empty_value), 0);
    EXPECT_TRUE(wide_exists(L"VELTO_WU_PUT_EMPTY"));
    EXPECT_EQ(wide_value(L"VELTO_WU_PUT_EMPTY"), L"");

    char utf8[] = "VELTO_WU_\xC3\xA9=\xF0\x9F\x98\x80";
    EXPECT_EQ(wu::putenv(utf8), 0);
    EXPECT_EQ(wide_value(L"VELTO_WU_\xE9"), L"\xD83D\xDE00");

    char copied[] = "VELTO_WU_PUT_COPY=v";
    EXPECT_EQ(wu::putenv(copied), 0);
    // "VELTO_WU_PUT_COPY=v" has 19 characters and sizeof 20, so index 18 is the 'v'; changing it
    // must not reach the environment.
    copied[sizeof copied - 2] = 'w';
    EXPECT_EQ(wide_value(L"VELTO_WU_PUT_COPY"), L"v") << "the string is copied";
}

} // namespace
