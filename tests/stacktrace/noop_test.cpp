// The no-op back end: capture stores nothing and every query answers with nothing.
#include "test_support.hpp"

#include <velto/stacktrace/stacktrace.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

using velto::stacktrace::frame;
using velto::stacktrace::native_frame_ptr_t;
using velto::stacktrace::trace;

TEST(SUITE(Noop), CaptureStoresNothing)
{
    // The sentinel points to itself, so it is non-null and differs from any frame. collect must
    // return 0 and leave all 8 slots holding it.
    const native_frame_ptr_t sentinel = &sentinel;
    native_frame_ptr_t frames[8] = {sentinel, sentinel, sentinel, sentinel, sentinel, sentinel, sentinel, sentinel};
    EXPECT_EQ(velto::stacktrace::detail::this_thread_frames::collect(frames, 8, 0), 0u);
    for (native_frame_ptr_t f : frames)
        EXPECT_EQ(f, sentinel);
    EXPECT_TRUE(trace::current().empty());
}

TEST(SUITE(Noop), WalkFromAContextStoresNothing)
{
    CONTEXT context;
    // A real captured context, so the walk has valid input, yet it must still write nothing into
    // the 4 slots.
    RtlCaptureContext(&context);
    const native_frame_ptr_t sentinel = &sentinel;
    native_frame_ptr_t frames[4] = {sentinel, sentinel, sentinel, sentinel};
    EXPECT_EQ(velto_stacktrace_impl_frames_from_context(&context, frames, 4), 0u);
    for (native_frame_ptr_t f : frames)
        EXPECT_EQ(f, sentinel);
}

TEST(SUITE(Noop), DumpWritesNothing)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "velto_stacktrace_noop_test.txt";
    // Removing any old file first means the exists check at the end shows that neither dump call,
    // by path or by null handle, created one.
    std::filesystem::remove(path);
    const native_frame_ptr_t frames[5] = {&path, &path, &path, &path, &path};
    EXPECT_EQ(velto::stacktrace::detail::dump(path.string().c_str(), frames, 5), 0u);
    EXPECT_EQ(velto::stacktrace::detail::dump(static_cast<void*>(nullptr), frames, 5), 0u);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SUITE(Noop), ResolutionAnswersWithNothing)
{
    // A real code address, so empty answers come from the back end and not from an unknown
    // address. Every query and every text form, including those of the five-frame trace and the
    // stream, must be empty.
    const frame f(reinterpret_cast<native_frame_ptr_t>(&velto::stacktrace::detail::this_thread_frames::collect));
    EXPECT_EQ(f.name(), "");
    EXPECT_EQ(f.source_file(), "");
    EXPECT_EQ(f.source_line(), 0u);
    EXPECT_EQ(to_string(f), "");
    const trace five(std::vector<frame>(5, f));
    EXPECT_EQ(to_string(five), "");
    EXPECT_EQ(velto::stacktrace::detail::to_string_with_inlined_calls(&five[0], five.size()), "");
    std::ostringstream out;
    out << f << five;
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(velto_stacktrace_impl_return_nullptr(), nullptr);
}

} // namespace
