// The exception-translator chain: the most recently registered holder is the head and runs the others
// inside it, so the first registered translator meets an exception first; erasing by tag or by
// exception type unlinks every matching holder.
#include "report.hpp"

#include <velto/prg_exec_monitor/execution_monitor.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using velto::execution_exception;
using velto::execution_monitor;
using velto::test::report_of;

struct custom_error {
    int value;
};

// A translator that names itself in the replacement it throws.
auto translator(const char* name)
{
    return [name](const custom_error& e) { throw std::string(name) + " " + std::to_string(e.value); };
}

std::string message_of(execution_monitor& monitor)
{
    return report_of(monitor, []() -> int { throw custom_error{5}; }).message;
}

TEST(Translators, TranslateIntoReadableReports)
{
    execution_monitor monitor;
    EXPECT_EQ(message_of(monitor), "unknown type");
    monitor.register_exception_translator<custom_error>(translator("first"), "a");
    EXPECT_EQ(message_of(monitor), "std::string: first 5");
    // The newer holder runs the older one inside it: the older translator's replacement is not a
    // custom_error any more when it reaches the newer one.
    monitor.register_exception_translator<custom_error>(translator("second"), "b");
    EXPECT_EQ(message_of(monitor), "std::string: first 5");
}

TEST(Translators, ChainOrder)
{
    execution_monitor monitor;
    std::vector<std::string> seen;
    for (const char* name : {"first", "second", "third"})
        monitor.register_exception_translator<custom_error>([&seen, name](const custom_error&) { seen.push_back(name); });
    EXPECT_EQ(message_of(monitor), "unknown type");
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "third"}));
}

TEST(Translators, OnlyTheirExceptionTypeAndResultsPassThrough)
{
    execution_monitor monitor;
    monitor.register_exception_translator<custom_error>(translator("t"));
    EXPECT_EQ(monitor.execute([] { return 9; }), 9);
    EXPECT_EQ(report_of(monitor, []() -> int { throw std::runtime_error("r"); }).message, "std::runtime_error: r");
}

TEST(Translators, ATranslatorThatReturnsLetsTheExceptionGoOn)
{
    execution_monitor monitor;
    std::vector<int> seen;
    monitor.register_exception_translator<custom_error>([&seen](const custom_error& e) { seen.push_back(e.value); });
    EXPECT_EQ(message_of(monitor), "unknown type");
    EXPECT_EQ(seen, std::vector<int>{5});
}

TEST(Translators, EraseByTag)
{
    execution_monitor monitor;
    monitor.erase_exception_translator("a"); // an empty chain stays empty
    monitor.register_exception_translator<custom_error>(translator("first"), "a");
    monitor.register_exception_translator<custom_error>(translator("second"), "b");
    monitor.register_exception_translator<custom_error>(translator("third"), "a");

    monitor.erase_exception_translator("none");
    EXPECT_EQ(message_of(monitor), "std::string: first 5");
    monitor.erase_exception_translator("a"); // both holders tagged "a"
    EXPECT_EQ(message_of(monitor), "std::string: second 5");
    monitor.erase_exception_translator("bb"); // same prefix, other length
    EXPECT_EQ(message_of(monitor), "std::string: second 5");
    monitor.erase_exception_translator("b");
    EXPECT_EQ(message_of(monitor), "unknown type");
}

TEST(Translators, EraseByExceptionType)
{
    execution_monitor monitor;
    monitor.register_exception_translator<custom_error>(translator("custom"));
    monitor.register_exception_translator<std::logic_error>([](const std::logic_error&) { throw std::string("logic"); });
    monitor.erase_exception_translator<custom_error>();
    EXPECT_EQ(message_of(monitor), "unknown type");
    EXPECT_EQ(report_of(monitor, []() -> int { throw std::out_of_range("o"); }).message, "std::string: logic");
}

} // namespace
