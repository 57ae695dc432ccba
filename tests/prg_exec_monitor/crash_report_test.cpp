// The crash report of a monitored program that links the stack-trace libraries: the report and the
// verdict as ever, then the stack of the failure, named, with files and lines
// (examples/crash_report, built -O2 -g).
#include "child_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

namespace {

using velto::test::run_child;

// The position past the first line after `from` that names `function` with a file and a line (a
// frame's line, or the line of a function inlined in a frame), or npos.
std::size_t named_with_line(const std::string& text, std::size_t from, const std::string& function)
{
    const std::regex line("(^|\\n)[^\\n]*\\b" + function + "\\b[^\\n]* at [^\\n]*main\\.cpp:[0-9]+[^\\n]*\\n");
    std::smatch found;
    if (from > text.size() || !std::regex_search(text.begin() + from, text.end(), found, line))
        return std::string::npos;
    return from + found.position(0) + found.length(0) - 1;
}

TEST(crash_report, names_leaf_middle_and_outer_with_files_and_lines)
{
    const struct {
        const char* mode;
        const char* report;
    } cases[] = {
        {"null", "\n**** exception(225): memory access violation\n"},
        {"divide", "\n**** exception(210): integer divide by zero\n"},
        {"throw", "\n**** exception(205): std::runtime_error: leaf gave up\n"},
        {"coroutine", "\n**** exception(225): memory access violation\n"},
    };
    const std::string verdict = "******** errors detected; see standard output for details ********\n";
    for (const auto& c : cases) {
        auto r = run_child("crash_report_example.exe", c.mode);
        // The run-time writes "\n" as "\r\n".
        for (std::string* text : {&r.out, &r.err})
            text->erase(std::remove(text->begin(), text->end(), '\r'), text->end());
        EXPECT_EQ(r.exit_code, 200u) << c.mode;
        // The report and the verdict keep their texts and their streams.
        EXPECT_EQ(r.out, c.report) << c.mode;
        ASSERT_EQ(r.err.rfind(verdict + "stack of the failure, innermost first:\n", 0), 0u) << c.mode << '\n' << r.err;
        std::size_t at = named_with_line(r.err, 0, "leaf");
        at = named_with_line(r.err, at, "middle");
        at = named_with_line(r.err, at, "outer");
        EXPECT_NE(at, std::string::npos) << c.mode << '\n' << r.err;
    }
}

} // namespace
