// Structured exceptions and invalid-parameter reports under the monitor's guard.
#include "report.hpp"

#include <velto/prg_exec_monitor/execution_monitor.hpp>
#include <velto/prg_exec_monitor/fpe.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using velto::execution_exception;
using velto::execution_monitor;
using velto::test::report;
using velto::test::report_of;

// Volatile, so that the compiler leaves the faulting operations in.
volatile int int_zero = 0;
volatile double double_zero = 0.0;
volatile int sink;

// Out of line, so that the compiler does not treat the constant addresses as objects of its own.
__attribute__((noipa)) int read_at(std::uintptr_t address)
{
    return *reinterpret_cast<volatile int*>(address);
}

__attribute__((noipa)) void write_at(std::uintptr_t address)
{
    *reinterpret_cast<volatile int*>(address) = 1;
}

struct fault_row {
    const char* name;
    int (*fault)();
    int code;
    const char* message;
};

const fault_row faults[] = {
    {"read at null", [] { return read_at(0); }, execution_exception::os_fatal_error, "memory access violation"},
    {"read at 0x10", [] { return read_at(0x10); }, execution_exception::os_fatal_error,
     "memory access violation occurred at address 0x10, while attempting to  read inaccessible data"},
    {"write at 0x10",
     [] {
         write_at(0x10);
         return 0;
     },
     execution_exception::os_fatal_error,
     "memory access violation occurred at address 0x10, while attempting to  write to an inaccessible (or "
     "protected) address"},
    {"integer division by zero", [] { return 7 / int_zero; }, execution_exception::os_error,
     "integer divide by zero"},
    {"breakpoint",
     [] {
         DebugBreak();
         return 0;
     },
     execution_exception::os_error, "breakpoint encountered"},
};

TEST(SystemExceptions, TableOfFaults)
{
    for (const auto& row : faults) {
        report r = report_of(row.fault);
        EXPECT_EQ(r.code, row.code) << row.name;
        EXPECT_EQ(r.message, row.message) << row.name;
        EXPECT_EQ(r.file, "unknown location") << row.name;
        EXPECT_EQ(r.line, 0u) << row.name;
    }
}

// The text of every code, each raised as the system would raise it (with the parameters an access
// violation carries).
struct raised_row {
    DWORD code;
    std::initializer_list<ULONG_PTR> parameters;
    int expected_code;
    const char* message;
};

constexpr int os_error = execution_exception::os_error;
constexpr int os_fatal_error = execution_exception::os_fatal_error;

const raised_row raised[] = {
    {0x80000002, {}, os_error, "data misalignment"},
    {0x80000003, {}, os_error, "breakpoint encountered"},
    {0xC0000005, {0, 0x10}, os_fatal_error,
     "memory access violation occurred at address 0x10, while attempting to  read inaccessible data"},
    {0xC0000005, {1, 0x10}, os_fatal_error,
     "memory access violation occurred at address 0x10, while attempting to  write to an inaccessible (or "
     "protected) address"},
    // An execution is worded as a write.
    {0xC0000005, {8, 0x10}, os_fatal_error,
     "memory access violation occurred at address 0x10, while attempting to  write to an inaccessible (or "
     "protected) address"},
    {0xC0000005, {0, 0}, os_fatal_error, "memory access violation"},
    // Without its two parameters the address is unknown.
    {0xC0000005, {}, os_fatal_error, "memory access violation"},
    {0xC0000006, {}, os_fatal_error, "access to a memory page that is not present"},
    {0xC000001D, {}, os_fatal_error, "illegal instruction"},
    {0xC0000025, {}, os_fatal_error, "tried to continue execution after a non continuable exception occurred"},
    {0xC000008C, {}, os_error, "array bounds exceeded"},
    {0xC000008D, {}, os_error, "operand of floating point operation is denormal"},
    {0xC000008E, {}, os_error, "floating point divide by zero"},
    {0xC000008F, {}, os_error, "result of a floating-point operation cannot be represented exactly"},
    {0xC0000090, {}, os_error, "floating point error"},
    {0xC0000091, {}, os_error,
     "exponent of a floating-point operation is greater than the magnitude allowed by the corresponding type"},
    {0xC0000092, {}, os_error, "stack overflowed or underflowed as the result of a floating-point operation"},
    {0xC0000093, {}, os_error,
     "exponent of a floating-point operation is less than the magnitude allowed by the corresponding type"},
    {0xC0000094, {}, os_error, "integer divide by zero"},
    {0xC0000095, {}, os_error, "integer overflow"},
    {0xC0000096, {}, os_fatal_error,
     "tried to execute an instruction whose operation is not allowed in the current machine mode"},
    {0xC00000FD, {}, os_fatal_error, "stack overflow"},
    // With no single exception of the SSE unit both raised and enabled, the code stays what it is.
    {0xC00002B4, {}, os_error, "multiple floating point errors"},
    {0xC00002B5, {}, os_error, "multiple floating point errors"},
    {0xE0001234, {}, os_error, "unrecognized exception. Id: 0xe0001234"},
    // The monitor's private code for invalid parameters, raised by someone else.
    {0xE0564950, {}, os_error, "unrecognized exception. Id: 0xe0564950"},
    {0xE0564950, {0x12345678}, os_error, "unrecognized exception. Id: 0xe0564950"},
};

TEST(SystemExceptions, TextOfEveryRaisedCode)
{
    for (const raised_row& row : raised) {
        report r = report_of([&] {
            RaiseException(row.code, 0, static_cast<DWORD>(row.parameters.size()), std::data(row.parameters));
            return 0;
        });
        EXPECT_EQ(r.code, row.expected_code) << std::hex << row.code;
        EXPECT_EQ(r.message, row.message) << std::hex << row.code;
        EXPECT_EQ(r.file, "unknown location") << std::hex << row.code;
        EXPECT_EQ(r.line, 0u) << std::hex << row.code;
    }
}

std::string access_violation_text(std::uintptr_t address, const char* attempt)
{
    char text[200];
    std::snprintf(text, sizeof text, "memory access violation occurred at address 0x%" PRIxPTR ", while attempting to %s",
                  address, attempt);
    return text;
}

TEST(SystemExceptions, RealInstructionFaults)
{
    EXPECT_EQ(report_of([] {
                  __asm__ volatile("ud2");
                  return 0;
              }).message,
              "illegal instruction");
    report privileged = report_of([] {
        __asm__ volatile("hlt");
        return 0;
    });
    EXPECT_EQ(privileged.code, os_fatal_error);
    EXPECT_EQ(privileged.message,
              "tried to execute an instruction whose operation is not allowed in the current machine mode");
}

TEST(SystemExceptions, ExecutionFaultIsWordedAsAWrite)
{
    void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(page, nullptr);
    report r = report_of([page] { return reinterpret_cast<int (*)()>(page)(); });
    EXPECT_EQ(r.code, os_fatal_error);
    EXPECT_EQ(r.message,
              access_violation_text(reinterpret_cast<std::uintptr_t>(page), " write to an inaccessible (or protected) address"));
    VirtualFree(page, 0, MEM_RELEASE);
}

#if defined(_WIN64)
// Only a 64-bit process has addresses above 4 GiB; they are printed whole.
TEST(SystemExceptions, AddressAbove4GiBIsPrintedWhole)
{
    constexpr std::uintptr_t high = 0x123456789A0;
    EXPECT_EQ(report_of([] { return read_at(high); }).message, access_violation_text(high, " read inaccessible data"));
}
#endif // _WIN64

// The frame of a call made from here: it moves if the stack pointer drifts.
__attribute__((noinline)) const void* callee_frame()
{
    return __builtin_frame_address(0);
}

TEST(SystemExceptions, StackAndExceptionsStaySoundAfterManyFaults)
{
    execution_monitor monitor;
    const void* frame = callee_frame();
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(report_of(monitor, [] { return read_at(0x10); }).code, execution_exception::os_fatal_error);
        ASSERT_EQ(callee_frame(), frame);
    }
    EXPECT_EQ(monitor.execute([] { return 5; }), 5);
    EXPECT_EQ(report_of(monitor, []() -> int { throw std::runtime_error("after"); }).message,
              "std::runtime_error: after");
}

volatile long double ld_one_and_a_half = 1.5L;
long double* volatile bad_long_double = reinterpret_cast<long double*>(0x10);

// A fault in the middle of an x87 expression (long double uses the x87 register stack on both
// architectures), with an intermediate result on the register stack.
__attribute__((noipa)) int x87_fault()
{
    long double a = ld_one_and_a_half;
    return static_cast<int>(a * a + *bad_long_double);
}

TEST(SystemExceptions, X87RegisterStackIsEmptyAgainAfterFaults)
{
    execution_monitor monitor;
    // Eight registers: stale values from the discarded frames would fill them up.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(report_of(monitor, &x87_fault).code, execution_exception::os_fatal_error);
    volatile long double sum = ld_one_and_a_half + ld_one_and_a_half * ld_one_and_a_half;
    EXPECT_EQ(static_cast<double>(sum), 3.75);
}

TEST(SystemExceptions, FloatingPointDivisionOnlyWhenDetected)
{
    execution_monitor monitor;
    EXPECT_EQ(monitor.execute([] { return 1.0 / double_zero > 1e308 ? 1 : 0; }), 1);

    monitor.detect_fp_exceptions = velto::fpe::divide_by_zero;
    report r = report_of(monitor, [] { return 1.0 / double_zero > 1e308 ? 1 : 0; });
    EXPECT_EQ(r.code, execution_exception::os_error);
    EXPECT_EQ(r.message, "floating point divide by zero");
}

// Runs fault under an inner monitor configured by `inner` (whose own reports become 42) inside an
// outer monitor that catches everything: the outer report tells whether the inner one let it pass.
template <class Configure>
report passes_inner_monitor(Configure inner, int (*fault)())
{
    return report_of([&]() -> int {
        execution_monitor monitor;
        inner(monitor);
        try {
            return monitor.execute(fault);
        } catch (const execution_exception&) {
            return 42;
        }
    });
}

TEST(SystemExceptions, NotTakenWithoutCatchSystemErrors)
{
    auto no_system_errors = [](execution_monitor& m) { m.catch_system_errors = false; };
    EXPECT_EQ(passes_inner_monitor(no_system_errors, [] { return read_at(0); }).code,
              execution_exception::os_fatal_error);

    auto only_fp_division = [](execution_monitor& m) {
        m.catch_system_errors = false;
        m.detect_fp_exceptions = velto::fpe::divide_by_zero;
    };
    EXPECT_EQ(passes_inner_monitor(only_fp_division, [] { return 7 / int_zero; }).message, "integer divide by zero");

    execution_monitor monitor;
    only_fp_division(monitor);
    EXPECT_EQ(report_of(monitor, [] { return 1.0 / double_zero > 1e308 ? 1 : 0; }).message,
              "floating point divide by zero");
}

// ---- invalid parameters: reported by the run-time that validates (ucrtbase under Wine) ----

using handler_fn = void(__cdecl*)(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, std::uintptr_t);

struct ucrt {
    HMODULE module = LoadLibraryA("ucrtbase.dll");
    int(__cdecl* strcpy_s)(char*, std::size_t, const char*) =
        reinterpret_cast<decltype(strcpy_s)>(reinterpret_cast<void*>(GetProcAddress(module, "strcpy_s")));
    handler_fn(__cdecl* set_handler)(handler_fn) = reinterpret_cast<decltype(set_handler)>(
        reinterpret_cast<void*>(GetProcAddress(module, "_set_invalid_parameter_handler")));
    handler_fn(__cdecl* get_handler)() = reinterpret_cast<decltype(get_handler)>(
        reinterpret_cast<void*>(GetProcAddress(module, "_get_invalid_parameter_handler")));

    int copy_too_long() const
    {
        char small[4];
        return strcpy_s(small, sizeof small, "much too long");
    }
};

int test_handler_calls = 0;
void __cdecl test_handler(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, std::uintptr_t)
{
    ++test_handler_calls;
}

class InvalidParameter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(crt.strcpy_s && crt.set_handler && crt.get_handler);
        // A handler that returns: outside the monitor the run-time function then returns its error.
        previous_ = crt.set_handler(&test_handler);
        test_handler_calls = 0;
    }
    void TearDown() override { crt.set_handler(previous_); }

    ucrt crt;

private:
    handler_fn previous_ = nullptr;
};

TEST_F(InvalidParameter, ReportedAsUserErrorAndHandlerRestored)
{
    report r = report_of([this] { return crt.copy_too_long(); });
    EXPECT_EQ(r.code, execution_exception::user_error);
    EXPECT_EQ(r.message, "Invalid parameter detected by C runtime library");
    EXPECT_EQ(r.file, "unknown location");
    EXPECT_EQ(crt.get_handler(), &test_handler);
    EXPECT_EQ(crt.copy_too_long(), ERANGE);
    EXPECT_EQ(test_handler_calls, 1);
}

TEST_F(InvalidParameter, AMonitorWithoutCatchSystemErrorsLeavesItToTheOuterOne)
{
    report r = passes_inner_monitor([](execution_monitor& m) { m.catch_system_errors = false; },
                                    [] { return ucrt().copy_too_long(); });
    EXPECT_EQ(r.code, execution_exception::user_error);
}

TEST_F(InvalidParameter, OtherThreadsGetTheFunctionsError)
{
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    int other_result = 0;
    std::thread other;
    execution_monitor monitor;
    EXPECT_EQ(monitor.execute([&] {
        // The monitor's handler is installed process-wide now.
        other = std::thread([&] {
            other_result = crt.copy_too_long();
            SetEvent(done);
        });
        return static_cast<int>(WaitForSingleObject(done, 30000));
    }),
              static_cast<int>(WAIT_OBJECT_0));
    other.join();
    CloseHandle(done);
    EXPECT_EQ(other_result, ERANGE);
    EXPECT_EQ(test_handler_calls, 0);
}

// The monitor keeps the run-times it found until a module is loaded or unloaded: one loaded after a
// monitored call gets the handler in the next call, and one unloaded is no longer called.
TEST(InvalidParameterRuntimes, ARunTimeLoadedOrUnloadedBetweenCallsIsNoticed)
{
    execution_monitor monitor;
    EXPECT_EQ(monitor.execute([] { return 1; }), 1);
    // Another validating run-time than ucrtbase, which the other tests load.
    HMODULE later = LoadLibraryA("msvcr120.dll");
    if (later == nullptr)
        GTEST_SKIP() << "no msvcr120.dll here";
    auto strcpy_s = reinterpret_cast<int(__cdecl*)(char*, std::size_t, const char*)>(
        reinterpret_cast<void*>(GetProcAddress(later, "strcpy_s")));
    ASSERT_NE(strcpy_s, nullptr);
    report r = report_of(monitor, [strcpy_s] {
        char small[4];
        return strcpy_s(small, sizeof small, "much too long");
    });
    EXPECT_EQ(r.code, execution_exception::user_error);
    ASSERT_TRUE(FreeLibrary(later));
    // A setter kept from the unloaded module would be called here.
    if (GetModuleHandleA("msvcr120.dll") == nullptr) {
        EXPECT_EQ(monitor.execute([] { return 2; }), 2);
    }
}

TEST(InvalidParameterRuntimes, TheFunctionsLastErrorReachesTheCaller)
{
    execution_monitor monitor;
    EXPECT_EQ(monitor.execute([] {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

} // namespace
