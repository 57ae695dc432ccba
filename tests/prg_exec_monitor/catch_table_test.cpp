// execute: results, the table of caught exception types, the diagnostic text of velto::exception
// with its information store, and the reports' own messages.
#include "report.hpp"

#include <velto/prg_exec_monitor/execution_monitor.hpp>
#include <velto/throw_exception.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

using velto::execution_exception;
using velto::execution_monitor;
using velto::test::report;
using velto::test::report_of;

// execute hands back the function's result. A function that throws execution_aborted ends with 0,
// and no exception reaches the caller. vexecute runs a void function once.
TEST(Execute, ReturnsTheResultOrZeroWhenAborted)
{
    execution_monitor monitor;
    EXPECT_EQ(monitor.execute([] { return 7; }), 7);
    EXPECT_EQ(monitor.execute([]() -> int { throw velto::execution_aborted(); }), 0);
    int calls = 0;
    monitor.vexecute([&] { ++calls; });
    EXPECT_EQ(calls, 1);
}

// Its row shows that a message names the dynamic type, not the type it was caught as.
struct derived_error : std::runtime_error {
    derived_error() : std::runtime_error("derived") {}
};

// name labels failures, thrower throws one kind of object, and message is the text its report must
// carry.
struct table_row {
    const char* name;
    void (*thrower)();
    const char* message;
};

// Every row is code 205 at "unknown location", line 0.
const table_row caught_types[] = {
    {"C string", [] { throw "oops"; }, "C string: oops"},
    {"std::string", [] { throw std::string("text"); }, "std::string: text"},
    {"bad_alloc", [] { throw std::bad_alloc(); }, "std::bad_alloc: std::bad_alloc"},
    {"bad_cast", [] { throw std::bad_cast(); }, "std::bad_cast: std::bad_cast"},
    {"bad_typeid", [] { throw std::bad_typeid(); }, "std::bad_typeid: std::bad_typeid"},
    {"bad_exception", [] { throw std::bad_exception(); }, "std::bad_exception: std::bad_exception"},
    {"domain_error", [] { throw std::domain_error("d"); }, "std::domain_error: d"},
    {"invalid_argument", [] { throw std::invalid_argument("i"); }, "std::invalid_argument: i"},
    {"length_error", [] { throw std::length_error("l"); }, "std::length_error: l"},
    {"out_of_range", [] { throw std::out_of_range("o"); }, "std::out_of_range: o"},
    {"range_error", [] { throw std::range_error("r"); }, "std::range_error: r"},
    {"overflow_error", [] { throw std::overflow_error("ov"); }, "std::overflow_error: ov"},
    {"underflow_error", [] { throw std::underflow_error("u"); }, "std::underflow_error: u"},
    {"logic_error", [] { throw std::logic_error("lo"); }, "std::logic_error: lo"},
    {"runtime_error", [] { throw std::runtime_error("x"); }, "std::runtime_error: x"},
    {"derived runtime_error (dynamic type)", [] { throw derived_error(); },
     "(anonymous namespace)::derived_error: derived"},
    {"exception", [] { throw std::exception(); }, "std::exception: std::exception"},
    {"velto::system_error", [] { throw velto::system_error("CreateFileA", ENOENT); },
     "system_error produced by: CreateFileA: No such file or directory"},
    {"int", [] { throw 42; }, "unknown type"},
};

TEST(Execute, TableOfCaughtTypes)
{
    for (const auto& row : caught_types) {
        report r = report_of([&row] {
            row.thrower();
            return 0;
        });
        EXPECT_EQ(r.code, execution_exception::uncaught_exception_error) << row.name;
        EXPECT_EQ(r.message, row.message) << row.name;
        EXPECT_EQ(r.file, "unknown location") << row.name;
        EXPECT_EQ(r.line, 0u) << row.name;
        EXPECT_EQ(r.function, "") << row.name;
    }
}

// An execution_exception thrown by the function itself keeps its code, message and location; it is
// not rewrapped as an uncaught exception.
TEST(Execute, PassesExecutionExceptionOnUnchanged)
{
    static const char message[] = "thrown by the function";
    report r = report_of([]() -> int {
        throw execution_exception(execution_exception::os_error, message,
                                  execution_exception::location("here.cpp", 12, "fn"));
    });
    EXPECT_EQ(r.code, execution_exception::os_error);
    EXPECT_EQ(r.message, message);
    EXPECT_EQ(r.file, "here.cpp");
    EXPECT_EQ(r.line, 12u);
    EXPECT_EQ(r.function, "fn");
}

// Calling an empty velto::function throws a wrapped bad_function_call, which is reported with
// velto::exception's full diagnostic text. vexecute passes the same report on as an
// execution_exception, so a normal return counts as a failure.
TEST(Execute, EmptyFunctionIsReportedAsTheWrappedBadFunctionCall)
{
    const char* expected = "Throw location unknown (consider using VELTO_THROW_EXCEPTION)\n"
                           "Dynamic exception type: velto::wrapexcept<velto::bad_function_call>\n"
                           "std::exception::what: call to empty velto::function\n";
    report r = report_of(velto::function<int()>());
    EXPECT_EQ(r.code, execution_exception::uncaught_exception_error);
    EXPECT_EQ(r.message, expected);

    execution_monitor monitor;
    try {
        monitor.vexecute(velto::function<void()>());
        ADD_FAILURE() << "vexecute of an empty function returned";
    } catch (const execution_exception& e) {
        EXPECT_EQ(e.code(), execution_exception::uncaught_exception_error);
        EXPECT_EQ(velto::test::text_of(e.what()), expected);
    }
}

// The 4094 cap includes the 13-character "std::string: " prefix, which leaves 4081 of the 5000
// characters.
TEST(Execute, LongMessagesAreCutTo4094Characters)
{
    report r = report_of([]() -> int { throw std::string(5000, 'a'); });
    EXPECT_EQ(r.message, "std::string: " + std::string(4094 - 13, 'a'));
}

// ---- velto::exception: diagnostic text and location ----

struct header_row {
    const char* file;
    int line;
    const char* function;
    const char* header;
};

// Each row sets a throw location and gives the header it must produce. A file with a positive line
// becomes "file(line): ", and a file alone is written with no separator. A line without a file is
// dropped, and a missing function shows "(unknown)". Only a row with neither file nor function
// gets "Throw location unknown". The report's location takes the file or "unknown location", the
// line only when it is positive, and the function or "".
TEST(DiagnosticText, HeaderAndLocationFromTheRecordedThrowLocation)
{
    const header_row rows[] = {
        {nullptr, -1, nullptr, "Throw location unknown (consider using VELTO_THROW_EXCEPTION)\n"},
        {"a.cpp", 7, "f", "a.cpp(7): Throw in function f\n"},
        {"a.cpp", -1, nullptr, "a.cppThrow in function (unknown)\n"},
        {nullptr, 7, nullptr, "Throw in function (unknown)\n"},
        {nullptr, -1, "g", "Throw in function g\n"},
    };
    for (const auto& row : rows) {
        velto::wrapexcept<std::runtime_error> e(std::runtime_error("w"));
        e.set_throw_location(row.file, row.line, row.function);
        report r = report_of([&e]() -> int { throw e; });
        EXPECT_EQ(r.code, execution_exception::uncaught_exception_error);
        EXPECT_EQ(r.message, std::string(row.header) +
                                 "Dynamic exception type: velto::wrapexcept<std::runtime_error>\n"
                                 "std::exception::what: w\n");
        EXPECT_EQ(r.file, row.file ? row.file : "unknown location");
        EXPECT_EQ(r.line, row.line > 0 ? static_cast<std::size_t>(row.line) : 0u);
        EXPECT_EQ(r.function, row.function ? row.function : "");
    }
}

// __LINE__ + 1 is the macro's own line, and inside a lambda the recorded function is "operator()".
TEST(DiagnosticText, ThrowExceptionMacroRecordsTheLocation)
{
    int line = 0;
    report r = report_of([&line]() -> int {
        line = __LINE__ + 1;
        VELTO_THROW_EXCEPTION(std::out_of_range("index"));
    });
    EXPECT_EQ(r.file, __FILE__);
    EXPECT_EQ(r.line, static_cast<std::size_t>(line));
    EXPECT_EQ(r.function, "operator()");
    EXPECT_EQ(r.message, std::string(__FILE__) + "(" + std::to_string(line) +
                             "): Throw in function operator()\n"
                             "Dynamic exception type: velto::wrapexcept<std::out_of_range>\n"
                             "std::exception::what: index\n");
}

// It derives from velto::exception alone, so the text ends after the dynamic type.
struct not_a_std_exception : velto::exception {};

TEST(DiagnosticText, NoWhatLineWithoutAStdException)
{
    report r = report_of([]() -> int { throw not_a_std_exception(); });
    EXPECT_EQ(r.message, "Throw location unknown (consider using VELTO_THROW_EXCEPTION)\n"
                         "Dynamic exception type: (anonymous namespace)::not_a_std_exception\n");
}

// An attached information record, as a library that attaches information would define one.
template <class Tag>
struct record : velto::exception_detail::error_info_base {
    explicit record(std::string value) : value(std::move(value)) {}
    // Each record adds one line of the form "[name] = value".
    std::string name_value_string() const override { return "[" + std::string(Tag::name) + "] = " + value + "\n"; }
    std::string value;
};
struct tag_b {
    static constexpr const char* name = "tag_b";
};
struct tag_a {
    static constexpr const char* name = "tag_a";
};

// Runs f under a monitor and keeps the exception that escaped it.
std::exception_ptr escaped_exception(const std::function<void()>& f)
{
    std::exception_ptr escaped;
    report_of([&]() -> int {
        try {
            f();
        } catch (...) {
            escaped = std::current_exception();
            // The handler keeps a pointer to the very object that was thrown. It then rethrows it
            // so the monitor still reports it, and that report is what gives the object its store.
            throw;
        }
        return 0;
    });
    return escaped;
}

TEST(DiagnosticText, StoreIsCreatedAndListsRecordsInTypeNameOrder)
{
    velto::wrapexcept<std::runtime_error> w(std::runtime_error("with records"));
    std::exception_ptr p = escaped_exception([&] { throw w; });
    ASSERT_TRUE(p);
    try {
        std::rethrow_exception(p);
    } catch (const velto::exception& e) {
        // The diagnostic text gave the thrown object a store.
        ASSERT_TRUE(e.info_store());
        // The records are set as tag_b and then tag_a, yet the text lists tag_a first. get of a
        // type that was never set gives an empty pointer.
        e.info_store()->set(std::make_shared<record<tag_b>>("2"), typeid(tag_b));
        e.info_store()->set(std::make_shared<record<tag_a>>("1"), typeid(tag_a));
        EXPECT_TRUE(e.info_store()->get(typeid(tag_a)));
        EXPECT_FALSE(e.info_store()->get(typeid(int)));
    }
    // Rethrowing the kept pointer reports the same object, so the records set above follow the
    // what line.
    report r = report_of([&]() -> int { std::rethrow_exception(p); });
    EXPECT_EQ(r.message, "Throw location unknown (consider using VELTO_THROW_EXCEPTION)\n"
                         "Dynamic exception type: velto::wrapexcept<std::runtime_error>\n"
                         "std::exception::what: with records\n"
                         "[tag_a] = 1\n"
                         "[tag_b] = 2\n");
}

TEST(DiagnosticText, CloneOwnsADeepCopyOfTheStore)
{
    velto::wrapexcept<std::runtime_error> w(std::runtime_error("cloned"));
    std::exception_ptr p = escaped_exception([&] { throw w; });
    try {
        std::rethrow_exception(p);
    } catch (const velto::wrapexcept<std::runtime_error>& e) {
        e.info_store()->set(std::make_shared<record<tag_a>>("original"), typeid(tag_a));
        // The copy gets a store of its own, so resetting tag_a on the original afterwards leaves
        // the copy's record as "original".
        std::unique_ptr<const velto::exception_detail::clone_base> copy(e.clone());
        const auto& cloned = dynamic_cast<const velto::exception&>(*copy);
        ASSERT_TRUE(cloned.info_store());
        EXPECT_NE(cloned.info_store().get(), e.info_store().get());
        e.info_store()->set(std::make_shared<record<tag_a>>("changed"), typeid(tag_a));
        auto kept = cloned.info_store()->get(typeid(tag_a));
        EXPECT_EQ(static_cast<const record<tag_a>&>(*kept).value, "original");
    }
}

// An exception whose what() is the diagnostic text its store made last.
struct self_describing : std::exception, velto::exception {
    const char* what() const noexcept override
    {
        // Before the first report the object has no store and returns "not described yet". After
        // that report it returns the store's last diagnostic text.
        return info_store() ? info_store()->diagnostic_information(nullptr) : "not described yet";
    }
};

TEST(DiagnosticText, WhatThatIsTheStoresLastTextIsUsedAsIs)
{
    std::exception_ptr p = escaped_exception([] { throw self_describing(); });
    const std::string first = "Throw location unknown (consider using VELTO_THROW_EXCEPTION)\n"
                              "Dynamic exception type: (anonymous namespace)::self_describing\n"
                              "std::exception::what: not described yet\n";
    // The second report finds what() equal to the store's text and does not build a new header around
    // it (which would repeat the first text after "std::exception::what: ").
    report r = report_of([&]() -> int { std::rethrow_exception(p); });
    // The first report ran inside escaped_exception, and the second must repeat its text exactly.
    EXPECT_EQ(r.message, first);
}

// ---- the reports' own storage ----

TEST(Reports, EachKeepsItsOwnMessage)
{
    execution_monitor monitor;
    execution_exception first(execution_exception::user_error, "", execution_exception::location());
    try {
        monitor.execute([]() -> int { throw std::string("first"); });
    } catch (const execution_exception& e) {
        // first is a copy of a caught report. The second report on the same monitor must leave its
        // text alone, so each execution_exception holds its own message.
        first = e;
    }
    report_of(monitor, []() -> int { throw std::string("second"); });
    EXPECT_EQ(velto::test::text_of(first.what()), "std::string: first");
}

// Four threads, each with its own monitor, make 200 reports apiece. The yield between catching and
// reading lets the others report in between, so a message kept in shared storage would show up as
// a mismatch.
TEST(Reports, ReportsFromSeveralThreadsKeepTheirMessages)
{
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &mismatches] {
            execution_monitor monitor;
            for (int i = 0; i < 200; ++i) {
                std::string expected = "thread " + std::to_string(t) + " report " + std::to_string(i);
                try {
                    monitor.execute([&]() -> int { throw expected; });
                } catch (const execution_exception& e) {
                    std::this_thread::yield();
                    if (velto::test::text_of(e.what()) != "std::string: " + expected)
                        ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(Reports, EmptyMessageAndLocationDefaults)
{
    execution_exception e(execution_exception::os_error, "", execution_exception::location());
    EXPECT_EQ(velto::test::text_of(e.what()), "uncaught exception, system error or abort requested");
    EXPECT_EQ(velto::test::text_of(e.where().file_name), "unknown location");
    EXPECT_EQ(e.where().line_number, 0u);
    EXPECT_EQ(velto::test::text_of(e.where().function_name), "");

    // A const_string of length 4 keeps only "view" of "view.cpp", and a null function name reads
    // as "". An empty view gives an empty file name rather than "unknown location", and the
    // function name is kept.
    execution_exception::location from_view(velto::unit_test::const_string("view.cpp", 4), 3, nullptr);
    EXPECT_EQ(velto::test::text_of(from_view.file_name), "view");
    EXPECT_EQ(velto::test::text_of(from_view.function_name), "");
    execution_exception::location from_empty_view(velto::unit_test::const_string(), 0, "f");
    EXPECT_EQ(velto::test::text_of(from_empty_view.file_name), "");
    EXPECT_EQ(velto::test::text_of(from_empty_view.function_name), "f");
}

} // namespace
