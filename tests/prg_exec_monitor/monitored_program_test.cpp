// The monitored program entry, end to end: the example program run as a child process, its exit code,
// standard output and standard error checked exactly (the run-time writes "\n" as "\r\n").
#include "child_process.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using velto::test::child_options;
using velto::test::run_child;

// The standard-error line every failing row expects, written exactly, with "\r\n" as the run-time
// writes it.
const char* const verdict = "******** errors detected; see standard output for details ********\r\n";

// One run of the example program: its arguments, the environment variables to add, and the exact
// exit code, standard output and standard error expected.
struct entry_row {
    const char* arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    unsigned exit_code;
    const char* out;
    const char* err;
};

TEST(MonitoredProgram, ResultsAndReports)
{
    // Only the exact value "no" silences "no errors detected"; "No" and "0" still print it. A
    // non-zero return gives exit code 1, and an exception gives 200. The "No" division row is
    // still caught, unlike "no" in the next test.
    const entry_row rows[] = {
        {"return 0", {}, 0, "", "no errors detected\r\n"},
        {"return 0", {{"VELTO_PRG_MON_CONFIRM", "no"}}, 0, "", ""},
        {"return 0", {{"VELTO_PRG_MON_CONFIRM", "No"}}, 0, "", "no errors detected\r\n"},
        {"return 0", {{"VELTO_PRG_MON_CONFIRM", "0"}}, 0, "", "no errors detected\r\n"},
        {"return 3", {}, 1, "\r\n**** error return code: 3\r\n", verdict},
        {"return 200", {{"VELTO_PRG_MON_CONFIRM", "no"}}, 1, "\r\n**** error return code: 200\r\n", verdict},
        {"throw x", {}, 200, "\r\n**** exception(205): C string: x\r\n", verdict},
        {"runtime-error boom", {}, 200, "\r\n**** exception(205): std::runtime_error: boom\r\n", verdict},
        {"divide", {}, 200, "\r\n**** exception(210): integer divide by zero\r\n", verdict},
        {"divide", {{"VELTO_TEST_CATCH_SYSTEM_ERRORS", "No"}}, 200, "\r\n**** exception(210): integer divide by zero\r\n",
         verdict},
        {"null", {}, 200, "\r\n**** exception(225): memory access violation\r\n", verdict},
    };
    for (const auto& row : rows) {
        child_options options;
        options.environment = row.environment;
        auto r = run_child("monitored_example.exe", row.arguments, options);
        // Names the arguments and only the first environment variable, which is enough here
        // because no row sets more than one.
        std::string context = std::string(row.arguments) + (row.environment.empty() ? "" : " with " +
                                                                                           row.environment[0].first + "=" +
                                                                                           row.environment[0].second);
        EXPECT_EQ(r.exit_code, row.exit_code) << context;
        EXPECT_EQ(r.out, row.out) << context;
        EXPECT_EQ(r.err, row.err) << context;
    }
}

TEST(MonitoredProgram, FaultsAreLeftToTheSystemWhenAsked)
{
    child_options options;
    options.environment = {{"VELTO_TEST_CATCH_SYSTEM_ERRORS", "no"}};
    // Lower-case "no" here, where "No" in the table still had the fault reported.
    auto r = run_child("monitored_example.exe", "divide", options);
    // The process ends by the unhandled exception, before the monitor could write anything.
    EXPECT_EQ(r.exit_code, 0xC0000094u);
    EXPECT_EQ(r.out, "");
    // Standard error only has to lack the monitor's verdict; it does not have to be empty.
    EXPECT_EQ(r.err.find("errors detected"), std::string::npos);
}

TEST(MonitoredProgram, UnderADebuggerFaultsGoToTheDebugger)
{
    child_options options;
    options.debugged = true;
    // execute switches catch_system_errors off when a debugger is present.
    auto r = run_child("monitored_example.exe", "divide", options);
    // The same exit code as with catch_system_errors off: the monitor did not catch the division.
    EXPECT_EQ(r.exit_code, 0xC0000094u);
    EXPECT_EQ(r.out, "");
}

} // namespace
