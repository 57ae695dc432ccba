// The stack a report keeps: where a structured fault happened (inside a coroutine too), and where an
// exception that escaped the monitored function was thrown. This program links the stack-trace
// libraries that take and name frames, as a program that wants stacks in its reports does.
#include <velto/coroutine/asymmetric_coroutine.hpp>
#include <velto/prg_exec_monitor/execution_monitor.hpp>
#include <velto/stacktrace/stacktrace.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

int* volatile null_pointer = nullptr;
volatile int zero = 0;

enum class failure { null_write, divide, throw_error, null_write_in_coroutine };

// No frame of its own on i686 (GCC leaves leaf functions without one there anyway): the walk must
// still find its caller.
[[gnu::noinline, gnu::optimize("omit-frame-pointer")]] int leaf(failure f)
{
    switch (f) {
    case failure::divide:
        return 7 / zero;
    case failure::throw_error:
        throw std::runtime_error("leaf gave up");
    default:
        *null_pointer = 1;
        return 0;
    }
}

[[gnu::noinline]] int middle(failure f)
{
    if (f != failure::null_write_in_coroutine)
        return leaf(f) + 1;
    using coroutine = velto::coroutines::asymmetric_coroutine<int>;
    coroutine::pull_type values([](coroutine::push_type& yield) { yield(leaf(failure::null_write)); });
    return values.get();
}

[[gnu::noinline]] int outer(failure f)
{
    return middle(f) + 1;
}

// The names of the report's frames, innermost first.
std::vector<std::string> stack_names(failure f)
{
    velto::execution_monitor monitor;
    try {
        monitor.execute([f] { return outer(f); });
    } catch (const velto::execution_exception& e) {
        std::vector<std::string> names;
        for (const velto::stacktrace::frame& frame : velto::stacktrace::trace(e.stack()))
            names.push_back(frame.name());
        return names;
    }
    ADD_FAILURE() << "no report";
    return {};
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += "  " + name + "\n";
    return text;
}

// The position of the first name after `from` that names `function`, or names.size().
std::size_t find(const std::vector<std::string>& names, std::size_t from, const std::string& function)
{
    for (std::size_t i = from; i < names.size(); ++i)
        if (names[i].find("::" + function + "(") != std::string::npos)
            return i;
    return names.size();
}

TEST(report_stack, names_leaf_middle_and_outer_in_order_for_every_kind_of_failure)
{
    const struct {
        const char* name;
        failure f;
    } cases[] = {{"null write", failure::null_write},
                 {"integer division by zero", failure::divide},
                 {"std::runtime_error", failure::throw_error},
                 {"null write in a coroutine", failure::null_write_in_coroutine}};
    for (const auto& c : cases) {
        const std::vector<std::string> names = stack_names(c.f);
        const std::size_t l = find(names, 0, "leaf");
        const std::size_t m = find(names, l, "middle");
        const std::size_t o = find(names, m, "outer");
        EXPECT_LT(o, names.size()) << c.name << ":\n" << joined(names);
        // A fault's stack starts at the faulting instruction.
        if (c.f != failure::throw_error) {
            EXPECT_EQ(l, 0u) << c.name << ":\n" << joined(names);
        }
    }
}

TEST(report_stack, the_frames_have_files_and_lines)
{
    velto::execution_monitor monitor;
    try {
        monitor.execute([] { return outer(failure::null_write); });
        FAIL() << "no report";
    } catch (const velto::execution_exception& e) {
        ASSERT_FALSE(e.stack().empty());
        const velto::stacktrace::frame top(e.stack().front());
        EXPECT_NE(top.source_file().find("report_stack_test.cpp"), std::string::npos) << top.source_file();
        EXPECT_NE(top.source_line(), 0u);
    }
}

// Never reached: keeps the compiler from seeing an endless recursion.
volatile int bottom = -1;

[[gnu::noinline]] int recurse(int depth)
{
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    return depth == bottom ? 0 : recurse(depth + 1) + frame[0];
}

// An overflow leaves its handlers little stack: the report and its stack come all the same, again and
// again.
TEST(report_stack, a_stack_overflow_is_reported_with_the_recursion_at_the_top)
{
    velto::execution_monitor monitor;
    for (int i = 0; i < 3; ++i) {
        try {
            monitor.execute([] { return recurse(0); });
            FAIL() << "no report";
        } catch (const velto::execution_exception& e) {
            EXPECT_EQ(std::string(e.what().begin(), e.what().end()), "stack overflow");
            ASSERT_FALSE(e.stack().empty()) << i;
            EXPECT_NE(velto::stacktrace::frame(e.stack().front()).name().find("recurse"), std::string::npos) << i;
        }
    }
}

// A time-out is no failure of a place in the code: what ran on when the time ran out has no stack
// to show.
TEST(report_stack, a_time_out_has_no_stack)
{
    velto::execution_monitor monitor;
    monitor.timeout = 1000; // microseconds
    try {
        monitor.execute([] {
            Sleep(50);
            return 0;
        });
        FAIL() << "no report";
    } catch (const velto::execution_exception& e) {
        EXPECT_EQ(e.code(), velto::execution_exception::timeout_error);
        EXPECT_TRUE(e.stack().empty());
    }
}

} // namespace
