// ontop_fcontext(to, data, fn): suspends the running context, then calls fn on the stack of `to`;
// fn's result reaches `to` as the result of its pending switch (record layout and calling
// convention in fcontext_x86_64.h).
#include "fcontext_x86_64.h"

BEGIN_FUNCTION(ontop_fcontext)
    // RCX: our caller's result buffer, RDX: to, R8: data, R9: fn
    leaq    -REC_RESUME(%rsp), %rsp         // the caller's return address becomes the resume address

    SAVE_RECORD

    movq    %rsp, %r11                      // P: the handle of the suspended context
    movq    %rdx, %rsp                      // switch to `to`

    RESTORE_RECORD

    // fn writes its transfer_t straight into the target's result buffer and returns its address,
    // which is what the target's switch call (or a fresh target's trampoline) expects in RAX. Its
    // argument (P, data) is a copy it owns, in a dead slot of the target's record.
    movq    REC_RESULT(%rsp), %rcx
    movq    %r11, REC_ONTOP_ARG(%rsp)
    movq    %r8, REC_ONTOP_ARG + 8(%rsp)
    leaq    REC_ONTOP_ARG(%rsp), %rdx
    leaq    REC_ONTOP_FRAME(%rsp), %rsp     // 16-aligned, with fn's shadow space above
    call    *%r9

    movq    REC_RESUME - REC_ONTOP_FRAME(%rsp), %r10
    leaq    REC_RESUME + 8 - REC_ONTOP_FRAME(%rsp), %rsp
    jmp     *%r10

// velto::context::detail::ontop_fcontext: the same routine under its C++ name, which other libraries link against.
// A jump, not a call: a return of ours after the switch would be mispredicted on every switch.
BEGIN_FUNCTION(_ZN5velto7context6detail14ontop_fcontextEPvS2_PFNS1_10transfer_tES3_E)
    jmp     ontop_fcontext
