// Floating-point exception switches and the control word around execute.
#include "report.hpp"

#include <tests/support/fp_control.hpp>

#include <velto/prg_exec_monitor/execution_monitor.hpp>
#include <velto/prg_exec_monitor/fpe.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <float.h>

#include <cstdint>

namespace {

using velto::execution_exception;
using velto::execution_monitor;
using velto::test::report;
using velto::test::report_of;
namespace fpe = velto::fpe;

volatile double double_zero = 0.0;

// The exception-mask bits of the calling thread's control word (set = masked).
unsigned masked_exceptions()
{
    unsigned word = 0;
    _controlfp_s(&word, 0, 0);
    return word & fpe::all;
}

// Restores the control word a test changed.
class Fpe : public ::testing::Test {
protected:
    void SetUp() override { saved_ = masked_exceptions(); }
    void TearDown() override
    {
        unsigned ignored;
        _clearfp();
        _controlfp_s(&ignored, saved_, fpe::all);
    }

private:
    unsigned saved_ = 0;
};

TEST_F(Fpe, DisableThenEnableOfItsResultRestoresTheWord)
{
    unsigned before = masked_exceptions();
    fpe::enable(fpe::overflow | fpe::divide_by_zero);
    unsigned with_two = masked_exceptions();
    unsigned previous = fpe::disable(fpe::all);
    EXPECT_EQ(previous, (~with_two) & fpe::all);
    EXPECT_EQ(masked_exceptions(), fpe::all);
    fpe::enable(previous);
    EXPECT_EQ(masked_exceptions(), with_two);
    fpe::disable(fpe::overflow | fpe::divide_by_zero);
    EXPECT_EQ(masked_exceptions(), before | fpe::overflow | fpe::divide_by_zero);
}

TEST_F(Fpe, EnablingDivisionByZeroMakesItTrap)
{
    fpe::disable(fpe::all);
    EXPECT_EQ(fpe::enable(fpe::divide_by_zero), 0u);
    EXPECT_EQ(masked_exceptions(), fpe::all & ~fpe::divide_by_zero);
    // execute masks everything for a monitor that detects nothing, so the function enables the trap
    // itself; the structured exception it raises is caught like any other.
    execution_monitor monitor;
    auto r = velto::test::report_of(monitor, [] {
        fpe::enable(fpe::divide_by_zero);
        return 1.0 / double_zero > 0 ? 1 : 0;
    });
    EXPECT_EQ(r.code, execution_exception::os_error);
    EXPECT_EQ(r.message, "floating point divide by zero");
}

TEST_F(Fpe, ExecuteRestoresTheControlWord)
{
    // The thread starts with division by zero enabled; each call ends with that state back.
    fpe::disable(fpe::all);
    fpe::enable(fpe::divide_by_zero);
    const unsigned before = masked_exceptions();
    for (unsigned detect : {0u, fpe::overflow, fpe::divide_by_zero | fpe::invalid_operation}) {
        execution_monitor monitor;
        monitor.detect_fp_exceptions = detect;
        unsigned inside = 0;
        EXPECT_EQ(monitor.execute([&] {
            inside = masked_exceptions();
            return 2;
        }),
                  2);
        EXPECT_EQ(inside, fpe::all & ~detect) << detect;
        EXPECT_EQ(masked_exceptions(), before) << detect;

        // And after a trap.
        monitor.detect_fp_exceptions = detect | fpe::divide_by_zero;
        velto::test::report_of(monitor, [] { return 1.0 / double_zero > 0 ? 1 : 0; });
        EXPECT_EQ(masked_exceptions(), before) << detect;
    }
}

// The x87 unit raises an exception at its next waiting instruction. This leaves a division by zero
// pending and enabled, with no x87 instruction after it: as if the last one before the return divided.
int leave_x87_division_pending()
{
    struct {
        std::uint16_t control, unused1, status, unused2;
        std::uint32_t rest[5];
    } environment;
    // fnstenv masks every exception after storing; the loaded environment unmasks one again.
    __asm__ volatile("fnstenv %0" : "=m"(environment));
    environment.control &= ~0x4;       // division by zero enabled
    environment.status |= 0x4 | 0x80;  // its flag and the exception summary
    __asm__ volatile("fldenv %0" : : "m"(environment));
    return 0;
}

std::uint16_t x87_control()
{
    std::uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return control;
}

std::uint16_t x87_status()
{
    std::uint16_t status;
    __asm__ volatile("fnstsw %0" : "=m"(status));
    return status;
}

TEST_F(Fpe, AnX87ExceptionPendingAtTheReturnIsReportedAndCleared)
{
    const std::uint16_t control = x87_control();
    execution_monitor monitor;
    report r = report_of(monitor, &leave_x87_division_pending);
    EXPECT_EQ(r.code, execution_exception::os_error);
    EXPECT_EQ(r.message, "floating point divide by zero");
    EXPECT_EQ(x87_status() & 0xBF, 0) << std::hex << x87_status();
    // A waiting x87 instruction: it would raise an exception still pending here, outside any guard.
    __asm__ volatile("fldcw %0" : : "m"(control));
    volatile long double x = 1.5L;
    EXPECT_EQ(static_cast<double>(x * x), 2.25);
}

volatile double one = 1.0;

// A division in the SSE unit whatever unit the compiler uses for double.
__attribute__((target("sse2"), noipa)) int sse_divide_by_zero()
{
    double x = one;
    double y = double_zero;
    __asm__ volatile("divsd %1, %0" : "+x"(x) : "x"(y));
    return x > 0 ? 1 : 0;
}

TEST_F(Fpe, AnSseTrapIsReportedByItsException)
{
    if (velto::test::sse_traps_are_emulated_away())
        GTEST_SKIP() << "this processor raises no SSE floating-point exceptions";
    execution_monitor monitor;
    monitor.detect_fp_exceptions = fpe::divide_by_zero;
    report r = report_of(monitor, &sse_divide_by_zero);
    EXPECT_EQ(r.code, execution_exception::os_error);
    EXPECT_EQ(r.message, "floating point divide by zero");
    // Not detected: the result is infinite.
    monitor.detect_fp_exceptions = 0;
    EXPECT_EQ(monitor.execute(&sse_divide_by_zero), 1);
}

// SSE traps of a 32-bit process come as the "multiple" codes; the state of the SSE unit at the fault
// tells the exception. The codes are raised here with that state prepared.
__attribute__((target("sse2"))) void raise_with_sse_state(DWORD code, unsigned flags_and_masks)
{
    unsigned csr;
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    csr = (csr & ~0x1FBFu) | flags_and_masks;
    __asm__ volatile("ldmxcsr %0" : : "m"(csr));
    RaiseException(code, 0, 0, nullptr);
}

TEST_F(Fpe, MultipleTrapCodesAreReportedByTheirOneException)
{
    struct row {
        DWORD code;
        unsigned flags_and_masks;
        const char* message;
    };
    constexpr unsigned all_masked = 0x1F80;
    const row rows[] = {
        {STATUS_FLOAT_MULTIPLE_TRAPS, 0x04 | (all_masked & ~0x200), "floating point divide by zero"},
        {STATUS_FLOAT_MULTIPLE_TRAPS, 0x08 | 0x20 | (all_masked & ~0x400),
         "exponent of a floating-point operation is greater than the magnitude allowed by the corresponding type"},
        {STATUS_FLOAT_MULTIPLE_FAULTS, 0x01 | (all_masked & ~0x80), "floating point error"},
        // Two exceptions raised and enabled: no single one to name.
        {STATUS_FLOAT_MULTIPLE_TRAPS, 0x04 | 0x08 | (all_masked & ~0x600), "multiple floating point errors"},
        // Raised but masked: not what trapped.
        {STATUS_FLOAT_MULTIPLE_TRAPS, 0x04 | all_masked, "multiple floating point errors"},
    };
    for (const row& r : rows) {
        execution_monitor monitor;
        EXPECT_EQ(report_of(monitor, [&] {
                      raise_with_sse_state(r.code, r.flags_and_masks);
                      return 0;
                  }).message,
                  r.message)
            << std::hex << r.flags_and_masks;
    }
}

} // namespace
