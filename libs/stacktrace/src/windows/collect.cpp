#include <velto/stacktrace/detail/frames.hpp>

#include <windows.h>

#include <climits>

namespace velto::stacktrace::detail {

namespace {

// The platform counts in 32 bits; on x86_64 larger requests saturate rather than wrap around.
ULONG platform_count(std::size_t n) noexcept
{
    return n > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(n);
}

} // namespace

std::size_t this_thread_frames::collect(native_frame_ptr_t* out, std::size_t capacity, std::size_t skip) noexcept
{
    // The platform decides which frame comes first: with skip 0 it is the return address into this
    // function. Its 16-bit count is zero-extended (so never more than 65535).
    const USHORT stored = RtlCaptureStackBackTrace(platform_count(skip), platform_count(capacity),
                                                   const_cast<void**>(out), nullptr);
    return stored;
}

} // namespace velto::stacktrace::detail
