#include <velto/stacktrace/detail/frames.hpp>

namespace velto::stacktrace::detail {

// There is no writer here that is safe where allocation is not (in a crash handler, say): both
// dumps write nothing and leave the path and the handle alone.

std::size_t dump(const char*, const native_frame_ptr_t*, std::size_t) noexcept
{
    return 0;
}

std::size_t dump(void*, const native_frame_ptr_t*, std::size_t) noexcept
{
    return 0;
}

} // namespace velto::stacktrace::detail
