// jump_fcontext(to, data): suspends the running context and resumes `to` (record layout and calling
// convention in fcontext_x86_64.h).
#include "fcontext_x86_64.h"

BEGIN_FUNCTION(jump_fcontext)
    // RCX: our caller's result buffer, RDX: to, R8: data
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

    movq    %rsp, %r9                       // P: the handle of the suspended context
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
