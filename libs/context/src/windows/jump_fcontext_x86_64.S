// jump_fcontext(to, data): suspends the running context and resumes `to` (record layout and calling
// convention in fcontext_x86_64.h).
#include "fcontext_x86_64.h"

BEGIN_FUNCTION(jump_fcontext)
    // RCX: our caller's result buffer, RDX: to, R8: data
    leaq    -REC_RESUME(%rsp), %rsp         // the caller's return address becomes the resume address

    SAVE_RECORD

    movq    %rsp, %r9                       // P: the handle of the suspended context
    movq    %rdx, %rsp                      // switch to `to`

    RESTORE_RECORD

    // The resumed side's switch call returns (P, data) through its result buffer, whose address it
    // gets back in RAX; a fresh context's trampoline finds them in the same place.
    movq    REC_RESULT(%rsp), %rax
    movq    %r9, (%rax)
    movq    %r8, 8(%rax)
    movq    REC_RESUME(%rsp), %r10
    leaq    REC_RESUME + 8(%rsp), %rsp
    jmp     *%r10

// velto::context::detail::jump_fcontext: the same routine under its C++ name, which other libraries link against.
// A jump, not a call: a return of ours after the switch would be mispredicted on every switch.
BEGIN_FUNCTION(_ZN5velto7context6detail13jump_fcontextEPvS2_)
    jmp     jump_fcontext
