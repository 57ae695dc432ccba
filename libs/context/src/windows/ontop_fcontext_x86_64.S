// ontop_fcontext(to, data, fn): suspends the running context, then calls fn on the stack of `to`;
// fn's result reaches `to` as the result of its pending switch (record layout and calling
// convention in fcontext_x86_64.h).
#include "fcontext_x86_64.h"

BEGIN_FUNCTION(ontop_fcontext)
    // RCX: our caller's result buffer, RDX: to, R8: data, R9: fn
    leaq    -REC_RESUME(%rsp), %rsp         // the caller's return address becomes the resume address

    movaps  %xmm6, REC_XMM6(%rsp)
    movaps  %xmm7, REC_XMM7(%rsp)
    movaps  %xmm8, REC_XMM8(%rsp)
    movaps  %xmm9, REC_XMM9(%rsp)
    movaps  %xmm10, REC_XMM10(%rsp)
    movaps  %xmm11, REC_XMM11(%rsp)
    movaps  %xmm12, REC_XMM12(%rsp)
    movaps  %xmm13, REC_XMM13(%rsp)
    movaps  %xmm14, REC_XMM14(%rsp)
    movaps  %xmm15, REC_XMM15(%rsp)
    stmxcsr REC_MXCSR(%rsp)
    fnstcw  REC_X87CW(%rsp)
    movq    %gs:TEB_FIBER, %rax
    movq    %rax, REC_FIBER(%rsp)
    movq    %gs:TEB_DEALLOC, %rax
    movq    %rax, REC_DEALLOC(%rsp)
    movq    %gs:TEB_LIMIT, %rax
    movq    %rax, REC_LIMIT(%rsp)
    movq    %gs:TEB_BASE, %rax
    movq    %rax, REC_BASE(%rsp)
    movq    %gs:TEB_EXCEPTION_LIST, %rax
    movq    %rax, REC_EXCEPTION_LIST(%rsp)
    movq    %r12, REC_R12(%rsp)
    movq    %r13, REC_R13(%rsp)
    movq    %r14, REC_R14(%rsp)
    movq    %r15, REC_R15(%rsp)
    movq    %rdi, REC_RDI(%rsp)
    movq    %rsi, REC_RSI(%rsp)
    movq    %rbx, REC_RBX(%rsp)
    movq    %rbp, REC_RBP(%rsp)
    movq    %rcx, REC_RESULT(%rsp)

    movq    %rsp, %r11                      // P: the handle of the suspended context
    movq    %rdx, %rsp                      // switch to `to`

    movaps  REC_XMM6(%rsp), %xmm6
    movaps  REC_XMM7(%rsp), %xmm7
    movaps  REC_XMM8(%rsp), %xmm8
    movaps  REC_XMM9(%rsp), %xmm9
    movaps  REC_XMM10(%rsp), %xmm10
    movaps  REC_XMM11(%rsp), %xmm11
    movaps  REC_XMM12(%rsp), %xmm12
    movaps  REC_XMM13(%rsp), %xmm13
    movaps  REC_XMM14(%rsp), %xmm14
    movaps  REC_XMM15(%rsp), %xmm15
    ldmxcsr REC_MXCSR(%rsp)
    fldcw   REC_X87CW(%rsp)
    movq    REC_FIBER(%rsp), %r10
    movq    %r10, %gs:TEB_FIBER
    movq    REC_DEALLOC(%rsp), %r10
    movq    %r10, %gs:TEB_DEALLOC
    movq    REC_LIMIT(%rsp), %r10
    movq    %r10, %gs:TEB_LIMIT
    movq    REC_BASE(%rsp), %r10
    movq    %r10, %gs:TEB_BASE
    movq    REC_EXCEPTION_LIST(%rsp), %r10
    movq    %r10, %gs:TEB_EXCEPTION_LIST
    movq    REC_R12(%rsp), %r12
    movq    REC_R13(%rsp), %r13
    movq    REC_R14(%rsp), %r14
    movq    REC_R15(%rsp), %r15
    movq    REC_RDI(%rsp), %rdi
    movq    REC_RSI(%rsp), %rsi
    movq    REC_RBX(%rsp), %rbx
    movq    REC_RBP(%rsp), %rbp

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
