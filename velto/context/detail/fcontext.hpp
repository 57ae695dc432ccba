// The context switch primitives: run code on a stack of your own and switch between such stacks.
//
//   fcontext_t c = make_fcontext(top, size, fn);   // builds a suspended context; nothing runs yet
//   transfer_t t = jump_fcontext(c, data);         // suspends the caller and resumes c
//
// A handle names a suspended context and is consumed by resuming it; whoever resumes a context hands
// it a transfer_t holding the resumer's own fresh handle (fctx) and a pointer (data). A context
// function receives the transfer_t of its first resumption and must never return: it ends by
// switching away for the last time (if it does return, the process ends at once with exit code 0).
// An exception leaving it ends the process as one leaving a thread's function does (std::terminate).
// ontop_fcontext resumes a context after first running a function on its stack; that function's
// result is what the resumed context receives.
//
// The routines are exported twice: as the functions of velto::context::detail declared here, which
// other libraries link against, and under their plain C names (cdecl), declared in fcontext_plain.hpp.
#ifndef VELTO_CONTEXT_DETAIL_FCONTEXT_HPP
#define VELTO_CONTEXT_DETAIL_FCONTEXT_HPP

#include <velto/context/config.hpp>

#include <cstddef>

namespace velto::context::detail {

// The saved-context record of a suspended context; it is also that context's stack pointer.
typedef void* fcontext_t;

struct transfer_t {
    fcontext_t fctx; // the context that was suspended to get here: resume it to go back
    void* data;      // the pointer the suspending side passed
};

// top: the highest address of the stack (exclusive); size: its size in bytes below top.
VELTO_CONTEXT_DECL fcontext_t make_fcontext(void* top, std::size_t size, void (*fn)(transfer_t));
VELTO_CONTEXT_DECL transfer_t jump_fcontext(fcontext_t to, void* data);
// fn runs on the stack of `to` with the argument (caller's handle, data); `to` then resumes as if its
// pending switch had returned fn's result. fn must not let an exception escape.
VELTO_CONTEXT_DECL transfer_t ontop_fcontext(fcontext_t to, void* data, transfer_t (*fn)(transfer_t));

} // namespace velto::context::detail

#endif // VELTO_CONTEXT_DETAIL_FCONTEXT_HPP
