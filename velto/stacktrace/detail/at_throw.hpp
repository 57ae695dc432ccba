// The compiled interface of velto_stacktrace_from_exception, which records the calling thread's
// frames whenever a C++ exception is thrown and hands them to the exception's handlers.
#ifndef VELTO_STACKTRACE_DETAIL_AT_THROW_HPP
#define VELTO_STACKTRACE_DETAIL_AT_THROW_HPP

#include <velto/stacktrace/config.hpp>
#include <velto/stacktrace/frame.hpp>

extern "C" {

// The frames recorded when the exception that the calling thread is handling right now was thrown,
// ending with a null address; null outside a handler or when nothing was recorded. The block stays
// valid until the thread's next throw or the thread's end: copy what you need inside the handler.
VELTO_STACKTRACE_FROM_EXCEPTION_DECL const velto::stacktrace::native_frame_ptr_t*
velto_stacktrace_impl_current_exception_stacktrace() noexcept;

// The calling thread's switch for recording at throw (initially true); the caller may write it.
VELTO_STACKTRACE_FROM_EXCEPTION_DECL bool* velto_stacktrace_impl_ref_capture_stacktraces_at_throw() noexcept;

} // extern "C"

namespace velto::stacktrace::impl {

// Kept for callers that check for traces left behind; the recording library keeps none that could
// be pending, so this has no effect.
VELTO_STACKTRACE_FROM_EXCEPTION_DECL void assert_no_pending_traces() noexcept;

} // namespace velto::stacktrace::impl

#endif // VELTO_STACKTRACE_DETAIL_AT_THROW_HPP
