// Floating-point exception switches and the control word around execute.
#include "report.hpp"

#include <velto/prg_exec_monitor/execution_monitor.hpp>
#include <velto/prg_exec_monitor/fpe.hpp>

#include <gtest/gtest.h>

#include <float.h>

namespace {

using velto::execution_exception;
using velto::execution_monitor;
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

} // namespace
