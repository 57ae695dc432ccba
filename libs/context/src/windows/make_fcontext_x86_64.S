// make_fcontext(top, size, fn): builds a fresh context below top (record layout in fcontext_x86_64.h).
#include "fcontext_x86_64.h"

BEGIN_FUNCTION(make_fcontext)
    // RCX: top, RDX: size, R8: fn
    movq    %rcx, %rax
    andq    $-16, %rax
    subq    $REC_FRESH_SIZE, %rax           // the record P

    // The new context starts with the creator's floating-point settings.
    stmxcsr REC_MXCSR(%rax)
    fnstcw  REC_X87CW(%rax)

    movq    %rcx, REC_BASE(%rax)
    subq    %rdx, %rcx                      // top - size
    movq    %rcx, REC_LIMIT(%rax)
    movq    %rcx, REC_DEALLOC(%rax)
    movq    $0, REC_FIBER(%rax)
    movq    $-1, REC_EXCEPTION_LIST(%rax)

    movq    %r8, REC_RBX(%rax)
    leaq    finish(%rip), %rcx
    movq    %rcx, REC_RBP(%rax)
    leaq    REC_FRESH_ARG(%rax), %rcx
    movq    %rcx, REC_RESULT(%rax)
    leaq    trampoline(%rip), %rcx
    movq    %rcx, REC_RESUME(%rax)
    ret

// Reached on the first resumption: RSP = P + 0x120, RAX = P + 0x140 holding the incoming transfer_t.
// The trampoline and the finish stub form the bottom frame of every context: the context function
// returns to `finish`, so the unwind data below is what an exception leaving the context function
// finds there. Without it the search ran off the context's stack and the process ended with the
// exception's code; its handler ends the search as the start of a thread does.
    .p2align 4
    .def trampoline; .scl 3; .type 32; .endef
    .seh_proc trampoline
trampoline:
    .seh_endprologue
    .seh_handler velto_context_bottom_handler, @except
    movq    %rax, %rcx                      // the context function's argument, passed by address
    pushq   %rbp                            // return address: the finish stub; shadow space above
    jmp     *%rbx

// Reached only if a context function returns: end the process now, without exit handlers.
finish:
    xorl    %ecx, %ecx
    subq    $32, %rsp                       // shadow space for _exit; RSP stays 16-aligned
    call    _exit
    int3                                    // keeps the return address of the call inside this frame
    .seh_endproc

// velto::context::detail::make_fcontext: the same routine under its C++ name, which other libraries link against.
BEGIN_FUNCTION(_ZN5velto7context6detail13make_fcontextEPvyPFvNS1_10transfer_tEE)
    jmp     make_fcontext
