// A structured-exception guard for GCC, which has no __try/__except: a function runs inside a frame
// that carries a frame-based exception handler of the platform, so the guard's filter is asked only
// about structured exceptions that no handler nearer the fault took, exactly as for __except. When
// the filter takes one, the stack is unwound to the guard (the exception registrations of the frames
// in between are unwound by the system; their C++ destructors do not run, as with synchronous C++
// exception handling under MSVC) and the guarded call returns false.
#ifndef VELTO_LIBS_COMMON_SRC_WINDOWS_SEH_GUARD_HPP
#define VELTO_LIBS_COMMON_SRC_WINDOWS_SEH_GUARD_HPP

#include <windows.h>

namespace velto::detail {

// The filter's answer, with the values of the EXCEPTION_* filter results.
enum class seh_decision : long {
    resume = -1, // continue at the fault (EXCEPTION_CONTINUE_EXECUTION)
    pass = 0,    // leave it to the handlers further out (EXCEPTION_CONTINUE_SEARCH)
    take = 1     // unwind to the guard (EXCEPTION_EXECUTE_HANDLER)
};

using seh_body = void (*)(void* context);
using seh_filter = seh_decision (*)(void* context, EXCEPTION_POINTERS& exception);

// Runs body(context) with filter(context, ...) deciding about the structured exceptions that reach
// the guard. Returns true when body returned, false when the filter took an exception. A C++
// exception leaving body passes through the guard unchanged.
bool seh_guarded_call(seh_body body, seh_filter filter, void* context);

// MXCSR as it was when an exception was raised: from its context where that carries the SSE state,
// else from the unit itself, which nothing between the exception and its handlers changes.
unsigned long raised_mxcsr(const CONTEXT* context) noexcept;

// Makes a context captured for raising an exception again elsewhere carry `mxcsr` (with the rest of
// the running floating-point state), so that a handler reads the MXCSR of the original fault rather
// than that of the code which raises it again.
void carry_mxcsr(CONTEXT& context, unsigned long mxcsr) noexcept;

} // namespace velto::detail

#endif // VELTO_LIBS_COMMON_SRC_WINDOWS_SEH_GUARD_HPP
