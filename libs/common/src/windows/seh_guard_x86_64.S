// int velto_seh_guard_call(seh_frame* data): calls data->enter(data) in a frame whose exception handler
// is velto_seh_guard_handler. Returns 0 when the call returned, 1 when the handler unwound the stack to
// the landing below (frame layout in seh_guard_layout.h).
#include "seh_guard_layout.h"

    .text
    .p2align 4
    .globl velto_seh_guard_call
    .def velto_seh_guard_call; .scl 2; .type 32; .endef
    .seh_proc velto_seh_guard_call
velto_seh_guard_call:
    // Entry RSP is 8 mod 16: 0x38 more makes it 16-byte aligned at the call.
    subq    $X64_FRAME_SIZE, %rsp
    .seh_stackalloc X64_FRAME_SIZE
    .seh_endprologue
    // Asked in the search phase only (@except): the unwind passes through without a call.
    .seh_handler velto_seh_guard_handler, @except
    movq    %rcx, X64_FRAME_DATA(%rsp)
    leaq    .Llanding(%rip), %rax
    movq    %rax, X64_FRAME_LANDING(%rsp)
    call    *(%rcx)
    xorl    %eax, %eax
.Lreturn:
    addq    $X64_FRAME_SIZE, %rsp
    ret
.Llanding:
    // RtlUnwindEx resumes here with RSP as in the body above and the non-volatile registers restored.
    movl    $1, %eax
    jmp     .Lreturn
    .seh_endproc
