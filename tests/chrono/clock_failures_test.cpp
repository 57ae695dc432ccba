// The clocks' failure paths: the time sources the clocks library imports are replaced by fakes.
#include <tests/support/import_patch.hpp>
#include <velto/chrono.hpp>
#include <velto/exception/exception.hpp>
#include <velto/system/system_error.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <string>

using namespace velto::chrono;
using velto::system::error_code;
using velto::system::system_category;
using velto::system::system_error;
using velto::system::throw_request;
using velto::test::import_patch;

namespace {

// Handle of the already loaded debug clocks DLL whose imports the patches replace;
// GetModuleHandleW does not load a module.
HMODULE chrono_dll() { return GetModuleHandleW(L"velto_chrono_debug.dll"); }

// State the fakes read and write; FakeCounter resets it before each test, so values one test sets
// never reach the next.
long long fake_frequency = 10000000;
long long fake_counter = 7;
int counter_failures = 0; // how many of the next counter reads fail
int counter_calls = 0;

// Reports fake_frequency, or fails with ERROR_INVALID_FUNCTION when it is 0, which the tests use
// for a missing frequency.
BOOL WINAPI fake_qpf(LARGE_INTEGER* f)
{
    if (fake_frequency == 0) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    f->QuadPart = fake_frequency;
    return TRUE;
}

// Counts every call, then fails with ERROR_ACCESS_DENIED while counter_failures is positive, using
// up one failure per call; otherwise it returns fake_counter.
BOOL WINAPI fake_qpc(LARGE_INTEGER* c)
{
    ++counter_calls;
    if (counter_failures > 0) {
        --counter_failures;
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    c->QuadPart = fake_counter;
    return TRUE;
}

BOOL WINAPI failing_times(HANDLE, LPFILETIME, LPFILETIME, LPFILETIME, LPFILETIME)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

std::clock_t failing_clock()
{
    errno = EINVAL;
    return static_cast<std::clock_t>(-1);
}

// Always reports one fixed FILETIME, the one the epoch test expects system_clock to turn into a
// zero count.
void WINAPI epoch_file_time(LPFILETIME ft)
{
    ft->dwHighDateTime = 0x019DB1DE;
    ft->dwLowDateTime = 0xD53E8000;
}

class FakeCounter : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_frequency = 10000000;
        fake_counter = 7;
        counter_failures = 0;
        counter_calls = 0;
    }

    // Fixture members, so both patches are in place before any test body runs and for all of it.
    import_patch qpf{chrono_dll(), "kernel32.dll", "QueryPerformanceFrequency", &fake_qpf};
    import_patch qpc{chrono_dll(), "kernel32.dll", "QueryPerformanceCounter", &fake_qpc};
};

} // namespace

TEST_F(FakeCounter, TicksBecomeNanoseconds)
{
    struct row {
        long long frequency, counter, ns;
    } rows[] = {
        {10000000, 7, 700},       // 100 ns per tick, exactly
        // Ten years of uptime at 10 MHz, still to the nanosecond: past 2^53 ns a product in double
        // would be 28 ns off.
        {10000000, 3153600000000001, 315360000000000100},
        {3000000, 1, 333},        // truncated toward zero
        {3000000, 3000000, 1000000000},
        {1000000000, 123456789, 123456789},
    };
    // Each row sets both fakes, then the throwing and the error_code form of now() must both give
    // r.ns: 1 tick at 3 MHz is 333.33 ns, truncated to 333.
    for (const row& r : rows) {
        fake_frequency = r.frequency;
        fake_counter = r.counter;
        EXPECT_EQ(steady_clock::now().time_since_epoch().count(), r.ns) << r.frequency << ' ' << r.counter;
        error_code ec;
        EXPECT_EQ(steady_clock::now(ec).time_since_epoch().count(), r.ns);
    }
}

TEST_F(FakeCounter, ThreeFailedReadsAreRetried)
{
    // Three failed reads and then a good one: 7 ticks at 10 MHz give 700 ns, after four calls in
    // all.
    counter_failures = 3;
    EXPECT_EQ(steady_clock::now().time_since_epoch().count(), 700);
    EXPECT_EQ(counter_calls, 4);
}

TEST_F(FakeCounter, FourFailedReadsStopTheDebugBuild)
{
    // The failure count is set inside the death statement, so the child process sees it; the
    // pattern names the assertion's source file and line.
    EXPECT_DEATH(
        {
            counter_failures = 4;
            steady_clock::now();
        },
        "Velto::Chrono - QueryPerformanceCounter Internal Error.*velto/chrono/detail/inlined/win/chrono.*53");
}

TEST_F(FakeCounter, NoFrequencyStopsTheDebugBuild)
{
    EXPECT_DEATH(
        {
            fake_frequency = 0;
            steady_clock::now();
        },
        "Velto::Chrono - get_nanosecs_per_tic Internal Error.*velto/chrono/detail/inlined/win/chrono.*45");
}

TEST_F(FakeCounter, ErrorCodeFormFailsOnTheFirstFailedRead)
{
    counter_failures = 1;
    error_code ec;
    // With an error_code the clock gives up on the first failure: count 0, the fake's error in ec,
    // and only one counter call.
    EXPECT_EQ(steady_clock::now(ec).time_since_epoch().count(), 0);
    EXPECT_EQ(ec, error_code(ERROR_ACCESS_DENIED, system_category()));
    EXPECT_EQ(counter_calls, 1);

    counter_failures = 1;
    try {
        // throw_request() selects the throwing form, whose message starts with the clock's name.
        steady_clock::now(throw_request());
        FAIL() << "no exception";
    } catch (const system_error& e) {
        EXPECT_EQ(e.code(), error_code(ERROR_ACCESS_DENIED, system_category()));
        EXPECT_EQ(std::string(e.what()).rfind("chrono::steady_clock: ", 0), 0u);
    }
}

TEST_F(FakeCounter, NoFrequencyIsNotSupported)
{
    fake_frequency = 0;
    error_code ec;
    EXPECT_EQ(steady_clock::now(ec).time_since_epoch().count(), 0);
    EXPECT_EQ(ec, error_code(ERROR_NOT_SUPPORTED, system_category()));
    // The frequency is checked first, so a missing one fails before any counter read.
    EXPECT_EQ(counter_calls, 0);
    try {
        steady_clock::now(throw_request());
        FAIL() << "no exception";
    } catch (const velto::exception&) {
        // Caught as velto::exception, then rethrown to show the same object is also a system_error
        // whose text is the prefix, the system message for code 50 and a [system:50] tag.
        try {
            throw;
        } catch (const system_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "chrono::steady_clock: " + system_category().message(50) + " [system:50]");
        }
    }
}

TEST(SystemClockFake, FileTimeEpochIsUnixEpoch)
{
    import_patch p(chrono_dll(), "kernel32.dll", "GetSystemTimeAsFileTime", &epoch_file_time);
    EXPECT_EQ(system_clock::now().time_since_epoch().count(), 0);
    // ec starts out failed, so a cleared ec after the call shows that success resets it.
    error_code ec(1, system_category());
    EXPECT_EQ(system_clock::now(ec).time_since_epoch().count(), 0);
    EXPECT_FALSE(ec.failed());
}

namespace {

// One clock per row: the import to break, the expected message prefix, its error_code and plain
// now() forms, and where its debug assertion sits.
struct failing_clock_case {
    const char* function; // the failing import
    const char* prefix;   // of the thrown text
    std::function<bool(error_code&)> now_is_zero;
    std::function<void()> now;
    int line; // of the debug assertion
    const char* source;
};

// The last row compares with a default process_times, because that clock's count is a struct and
// not a number.
const failing_clock_case failing_clock_cases[] = {
    {"GetThreadTimes", "chrono::thread_clock",
     [](error_code& ec) { return thread_clock::now(ec).time_since_epoch().count() == 0; },
     [] { thread_clock::now(); }, 94, "velto/chrono/detail/inlined/win/thread_clock"},
    {"GetProcessTimes", "chrono::process_user_cpu_clock",
     [](error_code& ec) { return process_user_cpu_clock::now(ec).time_since_epoch().count() == 0; },
     [] { process_user_cpu_clock::now(); }, 88, "velto/chrono/detail/inlined/win/process_cpu_clocks"},
    {"GetProcessTimes", "chrono::process_system_cpu_clock",
     [](error_code& ec) { return process_system_cpu_clock::now(ec).time_since_epoch().count() == 0; },
     [] { process_system_cpu_clock::now(); }, 153, "velto/chrono/detail/inlined/win/process_cpu_clocks"},
    {"GetProcessTimes", "chrono::process_cpu_clock",
     [](error_code& ec) { return process_cpu_clock::now(ec).time_since_epoch().count() == process_times(); },
     [] { process_cpu_clock::now(); }, 224, "velto/chrono/detail/inlined/win/process_cpu_clocks"},
};

} // namespace

TEST(FailingTimes, ErrorCodeAndThrowForms)
{
    for (const auto& c : failing_clock_cases) {
        SCOPED_TRACE(c.prefix);
        // The row's import fails with ERROR_INVALID_HANDLE; the patch is made anew for each row.
        import_patch p(chrono_dll(), "kernel32.dll", c.function, &failing_times);
        error_code ec;
        EXPECT_TRUE(c.now_is_zero(ec));
        EXPECT_EQ(ec, error_code(ERROR_INVALID_HANDLE, system_category()));
        try {
            c.now_is_zero(throw_request());
            ADD_FAILURE() << "no exception";
        } catch (const system_error& e) {
            EXPECT_EQ(e.code(), error_code(ERROR_INVALID_HANDLE, system_category()));
            // The thrown text is exactly the prefix, a colon and a space, and the error code's own
            // text.
            EXPECT_EQ(std::string(e.what()), std::string(c.prefix) + ": " + e.code().what());
        }
    }
}

TEST(FailingTimes, FormWithoutCodeStopsTheDebugBuild)
{
    for (const auto& c : failing_clock_cases) {
        SCOPED_TRACE(c.prefix);
        import_patch p(chrono_dll(), "kernel32.dll", c.function, &failing_times);
        // Death pattern: the assertion text, then the row's source file, then its line number.
        std::string pattern = std::string("Velto::Chrono - Internal Error.*") + c.source + ".*" + std::to_string(c.line);
        EXPECT_DEATH(c.now(), pattern);
    }
}

TEST(FailingCRunTimeClock, ErrorCodeFormThrowsEvenForAnOrdinaryCode)
{
    // The C run-time clock() now returns -1 with errno set to EINVAL, which the clock reports as
    // EINVAL in system_category.
    import_patch p(chrono_dll(), "msvcrt.dll", "clock", &failing_clock);
    error_code ec;
    try {
        // Unlike the other clocks, this one throws even when it is handed an error_code.
        process_real_cpu_clock::now(ec);
        FAIL() << "no exception";
    } catch (const system_error& e) {
        EXPECT_EQ(e.code(), error_code(EINVAL, system_category()));
        EXPECT_EQ(std::string(e.what()).rfind("chrono::process_real_cpu_clock: ", 0), 0u);
    }
    EXPECT_THROW(process_real_cpu_clock::now(throw_request()), system_error);
}

TEST(FailingCRunTimeClock, FormWithoutCodeStopsTheDebugBuild)
{
    import_patch p(chrono_dll(), "msvcrt.dll", "clock", &failing_clock);
    EXPECT_DEATH(process_real_cpu_clock::now(),
                 "Velto::Chrono - Internal Error.*velto/chrono/detail/inlined/win/process_cpu_clocks.*38");
}
