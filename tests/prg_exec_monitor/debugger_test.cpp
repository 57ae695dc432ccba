// Debugger support: attach_debugger through the registry's just-in-time debugger value, end to end.
// HKEY_LOCAL_MACHINE is redirected for this process to a scratch key (RegOverridePredefKey), so the
// tests register their fake debugger without touching the prefix's real setting.
#include "child_process.hpp"
#include "report.hpp"

#include <tests/support/import_patch.hpp>
#include <velto/prg_exec_monitor/debug.hpp>
#include <velto/prg_exec_monitor/execution_monitor.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

using velto::execution_exception;
using velto::execution_monitor;
using velto::test::program_folder;
using velto::test::report_of;
namespace debug = velto::debug;

// Opened under HKEY_LOCAL_MACHINE, which the fixture maps onto its scratch key, so every write
// here lands under scratch_.
const char* const aedebug = "Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug";

// Each test gets a scratch key under HKEY_CURRENT_USER named by the process id, so separate test
// processes do not share it, with HKEY_LOCAL_MACHINE redirected there for this process; TearDown
// undoes both.
class AttachDebugger : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch_ = "Software\\velto-tests\\prg_exec_monitor-" + std::to_string(GetCurrentProcessId());
        ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, scratch_.c_str(), &root_), ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, root_), ERROR_SUCCESS);
    }

    void TearDown() override
    {
        // The mapping is undone before the key behind it is closed and its tree deleted.
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(root_);
        RegDeleteTreeA(HKEY_CURRENT_USER, scratch_.c_str());
    }

    static void set_value(const void* data, DWORD size, DWORD type = REG_SZ)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, aedebug, &key), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, "Debugger", 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    static void set_debugger(const std::string& command)
    {
        // The size counts the terminating NUL, as a REG_SZ value stores it.
        set_value(command.c_str(), static_cast<DWORD>(command.size() + 1));
    }

    // The fake debugger's command line in `mode`, followed by `rest`.
    static std::string fake(const char* mode, const char* rest)
    {
        // The fake reads its second and third arguments as process id and event with strtoul base
        // 0, so once attach_debugger fills the conversions in rest, "%ld %ld" hands it two decimal
        // numbers.
        return "\"" + program_folder() + "prg_exec_monitor_fake_debugger.exe\" " + mode + " " + rest;
    }

private:
    std::string scratch_;
    HKEY root_ = nullptr;
};

TEST_F(AttachDebugger, FalseWithoutARegisteredDebugger)
{
    // The scratch key starts empty; the key created next has no Debugger value.
    EXPECT_FALSE(debug::attach_debugger(false)); // no key
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, aedebug, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_FALSE(debug::attach_debugger(false)); // no value
}

TEST_F(AttachDebugger, TrueWhenTheDebuggerSignals)
{
    set_debugger(fake("signal", "%ld %ld"));
    EXPECT_TRUE(debug::attach_debugger(false));
    // Flags, widths, hexadecimal and a literal percent are fine.
    set_debugger(fake("signal", "%5lu %#lx 100%%"));
    EXPECT_TRUE(debug::attach_debugger(false));
}

// Every row is expected to give false; the width-190 row pads the first number to 190 digits,
// which with the quoted path passes 200 characters.
TEST_F(AttachDebugger, CommandLinesThatAreRefusedOrDoNotAttach)
{
    const struct {
        const char* why;
        std::string command;
    } rows[] = {
        {"exits without signalling", fake("exit", "%ld %ld")},
        {"program missing", "\"" + program_folder() + "no_such_debugger.exe\" %ld %ld"},
        {"string conversion", fake("signal", "%s %ld")},
        {"three conversions", fake("signal", "%ld %ld %ld")},
        {"count conversion", fake("signal", "%n %ld")},
        {"64-bit conversion", fake("signal", "%lld %ld")},
        {"width from an argument", fake("signal", "%*ld %ld")},
        {"positional argument", fake("signal", "%2$ld %1$ld")},
        {"pointer conversion", fake("signal", "%ld %p")},
        {"conversion cut off at the end", fake("signal", "%ld %")},
        {"formatted line of 200 characters or more", fake("signal", "%0190ld %ld")},
        {"value longer than 200 bytes", fake("signal", "%ld %ld") + std::string(200, ' ')},
    };
    for (const auto& row : rows) {
        set_debugger(row.command);
        EXPECT_FALSE(debug::attach_debugger(false)) << row.why;
    }
    // A REG_DWORD value, expected to be refused for its type rather than its content.
    const DWORD number = 5;
    set_value(&number, sizeof number, REG_DWORD);
    EXPECT_FALSE(debug::attach_debugger(false)) << "not a string";
}

// The values the next new handles get: a handle left open by the calls in between takes a slot.
std::vector<HANDLE> next_handles()
{
    std::vector<HANDLE> handles;
    // All eight are created before any is closed, so they hold eight distinct values; closing them
    // frees those values for whatever is created next.
    for (int i = 0; i < 8; ++i)
        handles.push_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    for (HANDLE h : handles)
        CloseHandle(h);
    return handles;
}

TEST_F(AttachDebugger, LeavesNoHandleOpen)
{
    // Taken after set-up, so the fixture's open registry key is already part of the baseline.
    const std::vector<HANDLE> before = next_handles();
    set_debugger(fake("signal", "%ld %ld"));
    EXPECT_TRUE(debug::attach_debugger(false));
    EXPECT_EQ(next_handles(), before);
    set_debugger(fake("exit", "%ld %ld"));
    EXPECT_FALSE(debug::attach_debugger(false));
    EXPECT_EQ(next_handles(), before);
    set_debugger(fake("signal", "%s %ld"));
    EXPECT_FALSE(debug::attach_debugger(false));
    EXPECT_EQ(next_handles(), before);
}

// Fails the way CreateEventA reports failure: a null handle with the last error set.
HANDLE WINAPI failing_create_event(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCSTR)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

TEST_F(AttachDebugger, FalseWhenNoEventCanBeMade)
{
    set_debugger(fake("signal", "%ld %ld"));
    // The patch is given the monitor DLL's module handle, so it targets that module's import of
    // CreateEventA from kernel32.dll.
    velto::test::import_patch patch(GetModuleHandleW(L"velto_prg_exec_monitor.dll"), "kernel32.dll", "CreateEventA",
                                    &failing_create_event);
    EXPECT_FALSE(debug::attach_debugger(false));
}

// Volatile, so 7 / int_zero is computed at run time and faults instead of being folded away.
volatile int int_zero = 0;

TEST_F(AttachDebugger, AutoStartedDebuggerSeesTheFaultAgain)
{
    set_debugger(fake("signal", "%ld %ld"));
    execution_monitor inner;
    inner.auto_start_debugger = true;
    // The inner guard attaches the (fake) debugger and resumes at the fault; the fault happens again
    // with its catch_system_errors now off and travels on to the outer monitor.
    auto r = report_of([&inner] { return inner.execute([] { return 7 / int_zero; }); });
    EXPECT_EQ(r.code, execution_exception::os_error);
    EXPECT_EQ(r.message, "integer divide by zero");
    EXPECT_FALSE(inner.catch_system_errors);
}

TEST(Debugger, AttachIsRefusedUnderADebugger)
{
    velto::test::child_options options;
    // The child runs with this process as its debugger, served by debug_until_exit; its output has
    // "\r\n" line ends as the run-time writes them.
    options.debugged = true;
    auto r = velto::test::run_child("monitored_example.exe", "debugger", options);
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.out, "under_debugger: 1\r\nattach_debugger: 0\r\n");
}

TEST(Debugger, NotSupportedFunctionsDoNothing)
{
    // Expected false because this test program itself is not started under a debugger.
    EXPECT_FALSE(debug::under_debugger());
    // Both set_debugger overloads are expected to return an empty string, and the last two calls
    // only to return.
    EXPECT_EQ(debug::set_debugger("gdb", [](const debug::dbg_startup_info&) {}), "");
    EXPECT_EQ(debug::set_debugger(velto::unit_test::const_string()), "");
    debug::detect_memory_leaks(true, "leaks.txt");
    debug::break_memory_alloc(12);
}

} // namespace
