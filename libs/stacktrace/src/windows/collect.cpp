#include <velto/stacktrace/detail/frames.hpp>

#include <windows.h>

#include <climits>
#include <cstdint>

namespace velto::stacktrace::detail {

namespace {

// The platform counts in 32 bits; on x86_64 larger requests saturate rather than wrap around.
ULONG platform_count(std::size_t n) noexcept
{
    return n > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(n);
}

// The platform's capture, called from a frame of our own whose return address is known, so that
// the platform's rule for its first frame can be measured.
[[gnu::noinline]] USHORT platform_capture(ULONG skip, ULONG count, void** out, const void** return_address) noexcept
{
    *return_address = __builtin_return_address(0);
    const USHORT stored = RtlCaptureStackBackTrace(skip, count, out, nullptr);
    asm volatile("" ::: "memory"); // no tail call: this frame must be on the stack during the capture
    return stored;
}

// The frames the platform reports ahead of the return address into platform_capture's caller: one
// (platform_capture's own) where the first reported frame is the return address into the caller of
// RtlCaptureStackBackTrace, as on x86_64; none where it is the one into that caller's caller, as
// 32-bit Wine reports. Measured, since the rule is the platform's.
ULONG frames_ahead_of_caller() noexcept
{
    void* frames[2] = {};
    const void* into_caller = nullptr;
    const USHORT stored = platform_capture(0, 2, frames, &into_caller);
    return stored >= 1 && frames[0] == into_caller ? 0 : 1;
}

} // namespace

std::size_t this_thread_frames::collect(native_frame_ptr_t* out, std::size_t capacity, std::size_t skip) noexcept
{
    // With skip 0 the first frame is the return address into this function on every platform;
    // callers count their skips from it. The 16-bit count is zero-extended (so never more than
    // 65535).
    static const ULONG ahead = frames_ahead_of_caller();
    const std::size_t platform_skip = skip > SIZE_MAX - ahead ? SIZE_MAX : skip + ahead;
    const void* ignored = nullptr;
    return platform_capture(platform_count(platform_skip), platform_count(capacity), const_cast<void**>(out),
                            &ignored);
}

} // namespace velto::stacktrace::detail
