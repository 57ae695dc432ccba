// The back end for traces switched off: capture stores nothing and every resolution answers with
// nothing.
#include <velto/stacktrace/detail/frames.hpp>
#include <velto/stacktrace/frame.hpp>

namespace velto::stacktrace {

std::string frame::name() const
{
    return std::string();
}

std::string frame::source_file() const
{
    return std::string();
}

std::size_t frame::source_line() const
{
    return 0;
}

std::string to_string(const frame&)
{
    return std::string();
}

namespace detail {

std::size_t this_thread_frames::collect(native_frame_ptr_t*, std::size_t, std::size_t) noexcept
{
    return 0;
}

std::string to_string(const frame*, std::size_t)
{
    return std::string();
}

std::string to_string_with_inlined_calls(const frame*, std::size_t)
{
    return std::string();
}

} // namespace detail

} // namespace velto::stacktrace

extern "C" std::size_t velto_stacktrace_impl_frames_from_context(const void*, velto::stacktrace::native_frame_ptr_t*,
                                                                 std::size_t) noexcept
{
    return 0;
}
