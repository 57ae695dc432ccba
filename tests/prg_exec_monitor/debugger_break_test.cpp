// debugger_break without a debugger: the system is asked to start its just-in-time debugger (Wine's is
// disabled in the test prefix), none comes, and the call returns. Wine announces the attempt with its
// "Unhandled exception 0x80000003" line on the standard error it shares with the child, so this test
// has a program of its own (see CMakeLists.txt).
#include "child_process.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DebuggerBreak, ReturnsWhenNoDebuggerComes)
{
    auto r = velto::test::run_child("monitored_example.exe", "break");
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.out, "debugger_break returned\r\n");
    EXPECT_EQ(r.err, "no errors detected\r\n");
}

} // namespace
