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

// Stores up to `capacity` code addresses of the stack that the register context `context` (a
// CONTEXT of the platform, as a structured exception's handlers receive it) describes, innermost
// first: the first is the context's instruction pointer (the faulting instruction), then the return
// addresses of its callers. The stack must be readable in this process and unchanged since the
// context was taken (a filter or vectored handler of the exception, or a suspended thread). Returns
// how many it stored. The noop back end stores nothing.
// Safe inside exception filters, after a stack overflow too: it allocates nothing, uses little
// stack, and stops where the stack leaves readable memory. Found by name at run time by libraries
// that do not link the capture library.
VELTO_STACKTRACE_DECL std::size_t velto_stacktrace_impl_frames_from_context(
    const void* context, velto::stacktrace::native_frame_ptr_t* out, std::size_t capacity) noexcept;

} // extern "C"

#endif // VELTO_STACKTRACE_DETAIL_FRAMES_HPP
