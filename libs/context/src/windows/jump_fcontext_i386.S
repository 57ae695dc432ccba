// jump_fcontext(to, data): suspends the running context and resumes `to` (record in fcontext_i386.h).
#include "fcontext_i386.h"

BEGIN_FUNCTION(jump_fcontext)
    // The caller's return address becomes the resume address at P + 0x2C, the arguments the
    // argument slot at P + 0x30.
    leal    -REC_RESUME(%esp), %esp

    SAVE_RECORD

    movl    %esp, %eax                      // P: the handle of the suspended context
    movl    REC_ARG_DATA(%esp), %edx        // data
    movl    REC_ARG_FCTX(%esp), %esp        // switch to `to`

    RESTORE_THREAD_STATE
    movl    REC_RESUME(%esp), %ecx
    movl    REC_EDI(%esp), %edi
    movl    REC_ESI(%esp), %esi
    movl    REC_EBX(%esp), %ebx
    movl    REC_EBP(%esp), %ebp

    // The resumed side's switch call returns (P, data) in EAX:EDX; a fresh context's trampoline
    // receives them.
    leal    REC_ARG_FCTX(%esp), %esp
    jmp     *%ecx

// velto::context::detail::jump_fcontext: the same routine under its C++ name, which other libraries link against.
// A jump, not a call: a return of ours after the switch would be mispredicted on every switch.
BEGIN_FUNCTION(_ZN5velto7context6detail13jump_fcontextEPvS2_)
    jmp     SYM(jump_fcontext)
