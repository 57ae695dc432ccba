// A structured-exception guard for GCC, which has no __try/__except: a function runs inside a frame
// that carries a frame-based exception handler of the platform, so the guard's filter is asked only
// about structured exceptions that no handler nearer the fault took, exactly as for __except. When
// the filter takes one, the stack is unwound to the guard (the exception registrations of the frames
// in between are unwound by the system; their C++ destructors do not run, as with synchronous C++
// exception handling under MSVC) and the guarded call returns false.
#ifndef VELTO_LIBS_COMMON_SRC_WINDOWS_SEH_GUARD_HPP
#define VELTO_LIBS_COMMON_SRC_WINDOWS_SEH_GUARD_HPP

#include <windows.h>

#include <exception>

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

// The guard's data, which the assembly keeps in its frame. `enter` must stay first: the assembly
// calls through it.
struct seh_frame {
    void (*enter)(seh_frame*);
    seh_body body;
    seh_filter filter;
    void* context;
    // A C++ exception leaving the body travels around the assembly frame, not through it: on i686,
    // C++ unwinding (DWARF) knows nothing of the FS:[0] registration and would leave it linked.
    std::exception_ptr escaped;
};

extern "C" int velto_seh_guard_call(seh_frame* frame);

// What a guarded call does after the guard when the filter took an exception or a C++ exception
// left the body; returns whether the body returned.
bool seh_guard_aftermath(seh_frame& frame, bool returned);

// What the assembly calls inside the guard: runs the body, and keeps a C++ exception leaving it.
template <class Body>
void seh_run(seh_frame* frame, Body body)
{
    try {
        body();
        // The x87 unit raises an exception at its next waiting instruction, which may come after
        // the body returned: raise one still pending here, inside the guard.
        __asm__ volatile("fwait");
    } catch (...) {
        frame->escaped = std::current_exception();
    }
}

template <seh_body Body>
void seh_enter(seh_frame* frame)
{
    seh_run(frame, [frame] { Body(frame->context); });
}

// seh_guarded_call with the body compiled into the guard's own frame, for the calls that run
// often: one call fewer, and nothing out of line while the body returns.
template <seh_body Body>
inline bool seh_guarded_call(seh_filter filter, void* context)
{
    seh_frame frame{&seh_enter<Body>, nullptr, filter, context, nullptr};
    const bool returned = velto_seh_guard_call(&frame) == 0;
    if (returned && !frame.escaped)
        return true;
    return seh_guard_aftermath(frame, returned);
}

// MXCSR as it was when an exception was raised: from its context where that carries the SSE state,
// else from the unit itself, which nothing between the exception and its handlers changes.
unsigned long raised_mxcsr(const CONTEXT* context) noexcept;

// Makes a context captured for raising an exception again elsewhere carry `mxcsr` (with the rest of
// the running floating-point state), so that a handler reads the MXCSR of the original fault rather
// than that of the code which raises it again.
void carry_mxcsr(CONTEXT& context, unsigned long mxcsr) noexcept;

} // namespace velto::detail

#endif // VELTO_LIBS_COMMON_SRC_WINDOWS_SEH_GUARD_HPP
