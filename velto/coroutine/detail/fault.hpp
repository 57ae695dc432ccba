// The bottom of a coroutine's stack: structured exceptions (faults, stack overflow, RaiseException)
// that nothing inside the coroutine handles are caught there and raised again in the context that
// resumed the coroutine, as C++ exceptions are rethrown there, so that a guard around the resume
// (a __try, the execution monitor) sees the original fault.
#ifndef VELTO_COROUTINE_DETAIL_FAULT_HPP
#define VELTO_COROUTINE_DETAIL_FAULT_HPP

#include <velto/coroutine/config.hpp>
#include <velto/coroutine/stack_context.hpp>

#include <cstddef>
#include <cstdint>

namespace velto::coroutines::detail {

// The fields of the platform's exception record that raising it again needs.
struct structured_exception {
    unsigned long code;
    unsigned long flags;
    void* address;
    unsigned long parameter_count;
    std::uintptr_t parameters[15];
    // MXCSR at the fault: the SSE unit of a 32-bit process reports every trap as one "multiple traps"
    // code, and only MXCSR tells which it was. The switch back to the resumer restores the resumer's.
    unsigned long mxcsr;
    // The frames inside the coroutine where it happened, innermost first, when the program has loaded
    // the stack-trace capture library: a guard around the resume reports them with its own.
    std::size_t frame_count;
    const void* frames[64];
};

// Runs body(arg) as the bottom frame of the running coroutine, whose stack `stack` describes. Returns
// true when body returned. Returns false when a structured exception other than a C++ one reached
// this frame: it is stored in `caught`, and body's frames are abandoned (the exception registrations
// between are unwound; C++ destructors in them need not run).
//
// It first makes the thread block name the lowest address of the reservation holding the stack when
// guard pages lie below the usable part in that reservation, so that an overflow into them is
// delivered as a stack-overflow exception, as on a thread's own stack.
VELTO_COROUTINE_DECL bool run_guarded(void (*body)(void*), void* arg, const stack_context& stack,
                                      structured_exception& caught) noexcept;

} // namespace velto::coroutines::detail

extern "C" {

// The fault that this thread is raising again where a coroutine was resumed (a record of the
// library's own, with the frames inside the coroutine where it happened), or null: for the guards
// around the resume, such as the execution monitor's, which find it by name at run time.
VELTO_COROUTINE_DECL const void* velto_coroutine_impl_raised_fault() noexcept;

} // extern "C"

namespace velto::coroutines::detail {

// Raises `e` again in the calling context with its code, flags, address, parameters and MXCSR.
// Returns only if a handler continues execution, with the caller's MXCSR.
VELTO_COROUTINE_DECL void raise_again(const structured_exception& e);

} // namespace velto::coroutines::detail

#endif // VELTO_COROUTINE_DETAIL_FAULT_HPP
