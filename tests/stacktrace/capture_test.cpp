// Frame capture and dump of velto_stacktrace_dump, and the trace objects built on them.
#include "test_support.hpp"

#include <velto/stacktrace/stacktrace.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

using velto::stacktrace::native_frame_ptr_t;
using velto::stacktrace::trace;
using velto::stacktrace::detail::this_thread_frames;
using velto::test::module_of;

// Marker preset in the buffers, so a slot still holding it afterwards was never written by a
// capture.
const native_frame_ptr_t sentinel = reinterpret_cast<native_frame_ptr_t>(std::uintptr_t{0x5EE5});

// One call site for every capture, so that two captures differ only in their skip.
[[gnu::noinline]] std::size_t capture_here(native_frame_ptr_t* out, std::size_t capacity, std::size_t skip)
{
    const std::size_t n = this_thread_frames::collect(out, capacity, skip);
    asm volatile("" ::: "memory"); // keeps the call from becoming a tail call
    return n;
}

// Places depth + 1 frames of this function between capture_here and the test, so a capture always
// has more frames above it than the small buffers used here.
[[gnu::noinline]] std::size_t recurse_and_capture(int depth, native_frame_ptr_t* out, std::size_t capacity)
{
    if (depth == 0)
        return capture_here(out, capacity, 0);
    const std::size_t n = recurse_and_capture(depth - 1, out, capacity);
    // Keeps each recursion level's frame on the stack, as in capture_here.
    asm volatile("" ::: "memory");
    return n;
}

TEST(SUITE(Capture), ZeroCapacityStoresNothing)
{
    // With capacity 0 every slot must still hold the sentinel afterwards, so collect writes
    // nothing at all.
    native_frame_ptr_t frames[4] = {sentinel, sentinel, sentinel, sentinel};
    EXPECT_EQ(this_thread_frames::collect(frames, 0, 0), 0u);
    for (native_frame_ptr_t f : frames)
        EXPECT_EQ(f, sentinel);
}

TEST(SUITE(Capture), StoresAtMostTheCapacityInnermostFirst)
{
    // Two slots past the capacity of 10 must keep the sentinel, which shows collect writes at most
    // capacity entries even though the 12-level recursion offers more frames.
    std::vector<native_frame_ptr_t> frames(12, sentinel);
    const std::size_t n = recurse_and_capture(12, frames.data(), 10);
    ASSERT_EQ(n, 10u);
    EXPECT_EQ(frames[10], sentinel);
    EXPECT_EQ(frames[11], sentinel);
    // With no skip the first address lies in collect itself, then come its callers.
    EXPECT_EQ(module_of(frames[0]), module_of(reinterpret_cast<const void*>(&this_thread_frames::collect)));
    // Frames 1 to 9 are capture_here, recursion levels and test code, all in the executable whose
    // handle GetModuleHandleW(nullptr) returns.
    for (std::size_t i = 1; i < n; ++i)
        EXPECT_EQ(module_of(frames[i]), GetModuleHandleW(nullptr)) << "frame " << i;
}

TEST(SUITE(Capture), SkipShiftsTheSameFrames)
{
    std::vector<native_frame_ptr_t> unskipped(10, sentinel), skipped(10, sentinel);
    std::size_t counts[2] = {};
    // An opaque trip count keeps the loop, and so the call site, single.
    volatile std::size_t rounds = 2;
    for (std::size_t skip = 0; skip < rounds; ++skip)
        counts[skip] = capture_here(skip == 0 ? unskipped.data() : skipped.data(), 10, skip);
    ASSERT_EQ(counts[0], 10u);
    ASSERT_EQ(counts[1], 10u);
    // Skip 1 drops the innermost frame, so each skipped slot must equal the next unskipped one;
    // this only holds because both captures share one return address.
    for (std::size_t i = 0; i + 1 < 10; ++i)
        EXPECT_EQ(skipped[i], unskipped[i + 1]) << "frame " << i;
}

TEST(SUITE(Capture), CapacityBeyondThePlatformCountIsBounded)
{
    // Capacity 70000 exceeds the count the test accepts: n must stay at or below 65535, and slot n
    // must keep the sentinel, so nothing is written past the returned count.
    std::vector<native_frame_ptr_t> frames(70000, sentinel);
    const std::size_t n = recurse_and_capture(3, frames.data(), frames.size());
    EXPECT_GT(n, 4u);
    EXPECT_LE(n, 65535u);
    EXPECT_EQ(frames[n], sentinel);
}

// Does for trace::current what capture_here does for collect: one call site, and no tail call.
[[gnu::noinline]] trace current_here(std::size_t skip, std::size_t max_depth)
{
    trace t = trace::current(skip, max_depth);
    asm volatile("" ::: "memory");
    return t;
}

[[gnu::noinline]] trace deep_current(int depth)
{
    // The depth-0 call captures with no skip and no depth limit.
    if (depth == 0)
        return current_here(0, SIZE_MAX);
    trace t = deep_current(depth - 1);
    asm volatile("" ::: "memory");
    return t;
}

TEST(SUITE(Capture), CurrentStartsAtItsCaller)
{
    trace traces[2];
    volatile std::size_t rounds = 2;
    for (std::size_t skip = 0; skip < rounds; ++skip)
        traces[skip] = current_here(skip, SIZE_MAX);
    const trace& t = traces[0];
    const trace& skipped = traces[1];
    ASSERT_GE(t.size(), 2u);
    // Frame 0 must fall within 512 bytes of current_here's start, that is, at the return address
    // inside the caller of current() rather than inside current() itself.
    const auto start = reinterpret_cast<std::uintptr_t>(&current_here);
    const auto first = reinterpret_cast<std::uintptr_t>(t[0].address());
    EXPECT_GE(first, start);
    EXPECT_LT(first, start + 512) << "frame 0 is not in the function that called current()";

    // Skip 1 drops exactly that first frame and leaves the rest unchanged.
    ASSERT_EQ(skipped.size() + 1, t.size());
    EXPECT_TRUE(std::equal(skipped.begin(), skipped.end(), t.begin() + 1));
}

TEST(SUITE(Capture), CurrentHonoursMaxDepthAndGrowsPastItsFirstBuffer)
{
    // max_depth 0 gives an empty trace, and 3 gives exactly three frames.
    EXPECT_TRUE(current_here(0, 0).empty());
    EXPECT_EQ(current_here(0, 3).size(), 3u);
    const trace deep = deep_current(150);
    EXPECT_GT(deep.size(), 150u);
    // A second capture at the same depth must give the same size, and frames 1 to 150 must all lie
    // in the executable.
    EXPECT_EQ(deep_current(150).size(), deep.size());
    for (std::size_t i = 1; i <= 150; ++i)
        EXPECT_EQ(module_of(deep[i].address()), GetModuleHandleW(nullptr)) << "frame " << i;
}

TEST(SUITE(Capture), DumpWritesNothing)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "velto_stacktrace_dump_test.txt";
    std::filesystem::remove(path);
    native_frame_ptr_t frames[5];
    ASSERT_EQ(recurse_and_capture(5, frames, 5), 5u);
    // Both the path form and the handle form of dump and safe_dump_to must return 0; the path must
    // not come into existence.
    EXPECT_EQ(velto::stacktrace::detail::dump(path.string().c_str(), frames, 5), 0u);
    EXPECT_EQ(velto::stacktrace::safe_dump_to(path.string().c_str()), 0u);
    EXPECT_FALSE(std::filesystem::exists(path));

    // CREATE_ALWAYS starts from an empty file, so the size check afterwards sees only what the
    // dump calls wrote.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(velto::stacktrace::detail::dump(static_cast<void*>(file), frames, 5), 0u);
    EXPECT_EQ(velto::stacktrace::safe_dump_to(static_cast<void*>(file)), 0u);
    CloseHandle(file);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    std::filesystem::remove(path);
}

} // namespace
