// Traces recorded at throw, resolved by an engine back end: the throwing function is named with its
// file and line from the program's debug information, whatever the platform's engine knows.
#include "test_support.hpp"

#include <velto/stacktrace/stacktrace.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using velto::stacktrace::frame;
using velto::stacktrace::trace;

#if VELTO_TEST_PER_THREAD
#define BACKEND AtThrowResolvedPerThread
#else
#define BACKEND AtThrowResolvedProcessWide
#endif

// noipa: the functions keep their own names (no specialised clones).
int throw_line = 0;

[[gnu::noipa]] void throwing_function(int value)
{
    throw_line = __LINE__ + 1;
    throw std::runtime_error("thrown with " + std::to_string(value));
}

[[gnu::noipa]] trace trace_of_caught_throw()
{
    trace caught;
    try {
        throwing_function(7);
    } catch (const std::runtime_error&) {
        caught = trace::from_current_exception();
    }
    return caught;
}

TEST(BACKEND, NamesTheThrowingFunctionWithItsFileAndLine)
{
    const trace t = trace_of_caught_throw();
    ASSERT_FALSE(t.empty());
    const std::string text = to_string(t);
    const frame* thrower = nullptr;
    for (const frame& f : t)
        if (f.name() == "(anonymous namespace)::throwing_function(int)") {
            thrower = &f;
            break;
        }
    ASSERT_NE(thrower, nullptr) << text;
    const std::string file = thrower->source_file();
    const std::string expected_file = "at_throw_resolution_test.cpp";
    ASSERT_GE(file.size(), expected_file.size());
    EXPECT_EQ(file.substr(file.size() - expected_file.size()), expected_file);
    EXPECT_EQ(thrower->source_line(), static_cast<std::size_t>(throw_line));
    EXPECT_NE(text.find("# (anonymous namespace)::throwing_function(int) at " + file + ":" + std::to_string(throw_line)
                        + "\n"),
              std::string::npos)
        << text;
    // Its caller follows it.
    const std::size_t at = static_cast<std::size_t>(thrower - &t[0]);
    ASSERT_LT(at + 1, t.size());
    EXPECT_EQ(t[at + 1].name(), "(anonymous namespace)::trace_of_caught_throw()") << text;
}

} // namespace
