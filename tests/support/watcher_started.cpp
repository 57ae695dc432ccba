// Compiled into every GoogleTest program. GoogleTest starts a watcher thread for each thread that
// uses its per-thread state; for the main thread that happened during the first test, a few
// milliseconds before a one-test program exits. Wine 8.0 cannot end a process while one of its
// threads is still starting: the start-up's signal handler runs without the thread's TLS segment,
// so on i686 the process died of SIGSEGV after printing PASSED, and on x86_64 the new thread wrote
// "wine client error" to stderr. The watcher is therefore started before the first test, and the
// tests begin once it runs.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <atomic>

namespace {

std::atomic<long> threads_started{0};

// A thread reaches the TLS callbacks only once Wine has finished starting it.
void NTAPI count_started(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_THREAD_ATTACH)
        threads_started.fetch_add(1);
}

long threads_in_process()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    long count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    CloseHandle(snapshot);
    return count;
}

class watcher_started : public ::testing::Environment {
public:
    void SetUp() override
    {
        const long started = threads_started.load();
        const long before = threads_in_process();
        {
            // Setting this thread's reporter makes GoogleTest register the thread, and start its watcher.
            ::testing::TestPartResultArray unused;
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &unused);
        }
        if (before < 0 || threads_in_process() == before)
            return;  // its watcher was running already
        // Bounded: a watcher that never starts must not hang the program.
        for (int waited_ms = 0; threads_started.load() == started && waited_ms < 30000; ++waited_ms)
            Sleep(1);
    }
};

[[maybe_unused]] ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new watcher_started);

} // namespace

// mingw-w64's start-up calls every callback placed between the markers of the program's TLS directory.
extern "C" {
[[gnu::used, gnu::section(".CRT$XLV")]] extern const PIMAGE_TLS_CALLBACK velto_test_count_started = count_started;
}
