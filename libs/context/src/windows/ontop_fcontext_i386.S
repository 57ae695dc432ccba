// ontop_fcontext(to, data, fn): suspends the running context, then runs fn on the stack of `to` as
// if `to` had called it; fn's result reaches `to` as the result of its pending switch (record in
// fcontext_i386.h).
#include "fcontext_i386.h"

BEGIN_FUNCTION(ontop_fcontext)
    leal    -REC_RESUME(%esp), %esp

    SAVE_RECORD

    movl    %esp, %eax                      // P
    movl    REC_ARG_FCTX(%esp), %ecx        // to
    movl    REC_ARG_DATA(%esp), %edx        // data
    // fn's argument (P, data) goes into the target's argument slot, just above its resume address.
    movl    %eax, REC_ARG_FCTX(%ecx)
    movl    %edx, REC_ARG_DATA(%ecx)
    movl    REC_ARG_DATA + 4(%esp), %edx    // fn, the third argument
    movl    %ecx, %esp                      // switch to `to`

    RESTORE_THREAD_STATE
    movl    REC_EDI(%esp), %edi
    movl    REC_ESI(%esp), %esi
    movl    REC_EBX(%esp), %ebx
    movl    REC_EBP(%esp), %ebp

    // fn returns to the target's resume address with its transfer_t in EAX:EDX, exactly where the
    // target's switch call (or a fresh target's trampoline) expects it.
    leal    REC_RESUME(%esp), %esp
    jmp     *%edx

// velto::context::detail::ontop_fcontext: the same routine under its C++ name, which other libraries link against.
// A jump, not a call: a return of ours after the switch would be mispredicted on every switch.
BEGIN_FUNCTION(_ZN5velto7context6detail14ontop_fcontextEPvS2_PFNS1_10transfer_tES3_E)
    jmp     SYM(ontop_fcontext)
