// Resolution through the platform's own debugging engine. What it knows depends on the platform
// (under Wine it names nothing), so these tests check only that traces print safely and completely.
#include "test_support.hpp"

#include <velto/stacktrace/stacktrace.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>
#include <vector>

namespace {

using velto::stacktrace::frame;
using velto::stacktrace::trace;

#if VELTO_TEST_PER_THREAD
#define BACKEND PlatformEnginePerThread
#else
#define BACKEND PlatformEngineProcessWide
#endif

void expect_printable(const trace& t)
{
    const std::string text = to_string(t);
    const std::vector<std::string> lines = velto::test::lines_of(text);
    ASSERT_EQ(lines.size(), t.size()) << text;
    const std::regex line_format(R"(( \d|\d\d+)# \S.*)");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], line_format)) << lines[i];
        EXPECT_EQ(std::stoul(lines[i]), i) << lines[i];
        // An address the engine cannot name prints as its offset in its module.
        if (t[i].name().empty()) {
            EXPECT_EQ(lines[i].find("0x"), lines[i].find('#') + 2) << lines[i];
        }
    }
}

TEST(BACKEND, TraceOfThisThreadPrints)
{
    const trace t = trace::current();
    ASSERT_GT(t.size(), 3u);
    expect_printable(t);
    std::printf("%s", to_string(t).c_str());
}

TEST(BACKEND, TracesPrintFromSeveralThreads)
{
    std::thread workers[2];
    for (auto& w : workers)
        w = std::thread([] { expect_printable(trace::current()); });
    for (auto& w : workers)
        w.join();
}

// Threads that each made an engine and then end together: the per-thread engines are released as
// their threads end, which once ran on freed thread storage and crashed most such runs.
TEST(BACKEND, ThreadsEndingTogetherReleaseTheirEngines)
{
    constexpr int rounds = 20;
    constexpr int threads = 8;
    for (int round = 0; round < rounds; ++round) {
        std::atomic<int> resolved{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([&] {
                const frame f = trace::current()[0];
                EXPECT_FALSE(to_string(f).empty());
                // Nobody ends before all have resolved; then all end at once.
                ++resolved;
                while (resolved.load() < threads)
                    SwitchToThread();
            });
        for (auto& w : workers)
            w.join();
    }
}

TEST(BACKEND, UnnamedAddressPrintsItsModuleOffset)
{
    const auto exe = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
    const frame f(velto::test::as_address(exe + 0x1000));
    if (!f.name().empty())
        GTEST_SKIP() << "the platform's engine names this address: " << to_string(f);
    EXPECT_EQ(to_string(f).substr(0, 10), velto::test::offset_hex(0x1000));
}

} // namespace
