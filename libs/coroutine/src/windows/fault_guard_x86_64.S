// int velto_coroutine_guarded_call(guard_frame* frame): calls frame->body(frame->arg) in a frame whose
// exception handler is velto_coroutine_fault_handler. Returns 0 when the body returned, 1 when the
// handler unwound the stack to the landing below (layout in fault_guard_layout.h).
#include "fault_guard_layout.h"

    .text
    .p2align 4
    .globl velto_coroutine_guarded_call
    .def velto_coroutine_guarded_call; .scl 2; .type 32; .endef
    .seh_proc velto_coroutine_guarded_call
velto_coroutine_guarded_call:
    // Entry RSP is 8 mod 16: 0x38 more makes it 16-byte aligned at the call.
    subq    $FRAME_SIZE, %rsp
    .seh_stackalloc FRAME_SIZE
    .seh_endprologue
    // Asked in the search phase only (@except): an unwind passes through without a call.
    .seh_handler velto_coroutine_fault_handler, @except
    movq    %rcx, FRAME_DATA(%rsp)
    leaq    .Llanding(%rip), %rax
    movq    %rax, FRAME_LANDING(%rsp)
    movq    (%rcx), %rax                    // body
    movq    8(%rcx), %rcx                   // arg
    call    *%rax
    xorl    %eax, %eax
.Lreturn:
    addq    $FRAME_SIZE, %rsp
    ret
.Llanding:
    // RtlUnwindEx resumes here with RSP as after the prologue and the non-volatile registers restored.
    movl    $1, %eax
    jmp     .Lreturn
    .seh_endproc
