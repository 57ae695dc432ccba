// The compiled capture interface behind the trace objects. velto_stacktrace_dump captures for real;
// velto_stacktrace_noop answers every call with nothing.
#ifndef VELTO_STACKTRACE_DETAIL_FRAMES_HPP
#define VELTO_STACKTRACE_DETAIL_FRAMES_HPP

#include <velto/stacktrace/config.hpp>
#include <velto/stacktrace/frame.hpp>

#include <cstddef>

namespace velto::stacktrace::detail {

struct this_thread_frames {
    // Stores up to `capacity` return addresses of the calling thread's stack in `out`, innermost
    // first, after leaving out the `skip` innermost ones, and returns how many it stored (never more
    // than 65535). With skip 0 the first address lies in collect itself.
    VELTO_STACKTRACE_DECL static std::size_t collect(native_frame_ptr_t* out, std::size_t capacity,
                                                     std::size_t skip) noexcept;
};

// Dumping frames to a file or an open native handle from contexts where allocation is unsafe. The
// Windows back ends write nothing: both return 0 and touch neither the path nor the handle.
VELTO_STACKTRACE_DECL std::size_t dump(const char* path, const native_frame_ptr_t* frames,
                                       std::size_t count) noexcept;
VELTO_STACKTRACE_DECL std::size_t dump(void* handle, const native_frame_ptr_t* frames,
                                       std::size_t count) noexcept;

} // namespace velto::stacktrace::detail

extern "C" {

// Always null; exported by the resolution back ends for callers that bind to it by name.
VELTO_STACKTRACE_DECL void* velto_stacktrace_impl_return_nullptr() noexcept;

} // extern "C"

#endif // VELTO_STACKTRACE_DETAIL_FRAMES_HPP
