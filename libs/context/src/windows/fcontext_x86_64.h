/* The saved-context record of x86_64 Windows and the symbol conventions of the switch routines.
 *
 * The Windows x64 convention: arguments in RCX, RDX, R8, R9; RBX, RBP, RDI, RSI, R12-R15, XMM6-XMM15,
 * the MXCSR control bits and the x87 control word belong to the caller and survive a call. A 16-byte
 * struct such as transfer_t is returned through memory: the caller passes the address of a buffer
 * as a hidden first argument in RCX (the declared arguments move up one register) and the callee
 * returns that address in RAX. So jump_fcontext(to, data) receives RCX = result buffer, RDX = to,
 * R8 = data, and a context resumes by having the transfer_t written into the result buffer its own
 * switch call received. A transfer_t argument is passed as the address of a copy that the callee
 * owns.
 *
 * A suspended context's handle is its stack pointer at suspension, 16-aligned, pointing at this
 * record (offsets from the handle; the switch call reserves 0x118 bytes below its return address):
 *
 *   0x000  XMM6 ... XMM15        16 bytes each, up to 0x09F
 *   0x0A0  MXCSR                 32 bits
 *   0x0A4  x87 control word      16 bits in a 32-bit slot
 *   0x0A8  fiber data            TEB 0x20
 *   0x0B0  deallocation stack    TEB 0x1478 (lowest address of the stack's reservation)
 *   0x0B8  stack limit           TEB 0x10   (lowest usable address)
 *   0x0C0  stack base            TEB 0x08   (highest address)
 *   0x0C8  exception list        TEB 0x00   (fresh context: ~0, the empty list)
 *   0x0D0  R12
 *   0x0D8  R13
 *   0x0E0  R14
 *   0x0E8  R15
 *   0x0F0  RDI
 *   0x0F8  RSI
 *   0x100  RBX                   fresh context: the context function
 *   0x108  RBP                   fresh context: the finish stub
 *   0x110  result buffer         where this context's pending switch call wants its transfer_t
 *                                (fresh context: 0x140 in its own record)
 *   0x118  resume address        the switch call's return address (fresh context: the trampoline)
 *
 * Windows itself leaves the x64 exception list unused, but Wine keeps handler frames of its own there
 * and, while dispatching an exception, calls each one as soon as the unwound stack pointer lies above
 * its address: a frame on the creator's stack would be called (and end the search) from any context
 * whose stack lies higher in memory. So each context keeps its own list and a fresh one starts empty.
 *
 * A fresh context's record is 0x150 bytes: above the resume address lie the 32 bytes of shadow space
 * of the context function (0x120) and the transfer_t it receives (0x140).
 *
 * On top of a target, ontop_fcontext calls the function with its frame inside the target's record,
 * whose slots are dead once restored: the call's return address at 0x0D8, its shadow space at 0x0E0
 * and the copy of its transfer_t argument at 0x100; the resume address at 0x118 stays untouched.
 */
#ifndef VELTO_CONTEXT_FCONTEXT_X86_64_H
#define VELTO_CONTEXT_FCONTEXT_X86_64_H

#define REC_XMM6 0x000
#define REC_XMM7 0x010
#define REC_XMM8 0x020
#define REC_XMM9 0x030
#define REC_XMM10 0x040
#define REC_XMM11 0x050
#define REC_XMM12 0x060
#define REC_XMM13 0x070
#define REC_XMM14 0x080
#define REC_XMM15 0x090
#define REC_MXCSR 0x0A0
#define REC_X87CW 0x0A4
#define REC_FIBER 0x0A8
#define REC_DEALLOC 0x0B0
#define REC_LIMIT 0x0B8
#define REC_BASE 0x0C0
#define REC_EXCEPTION_LIST 0x0C8
#define REC_R12 0x0D0
#define REC_R13 0x0D8
#define REC_R14 0x0E0
#define REC_R15 0x0E8
#define REC_RDI 0x0F0
#define REC_RSI 0x0F8
#define REC_RBX 0x100
#define REC_RBP 0x108
#define REC_RESULT 0x110
#define REC_RESUME 0x118
#define REC_FRESH_ARG 0x140
#define REC_FRESH_SIZE 0x150
#define REC_ONTOP_FRAME 0x0E0
#define REC_ONTOP_ARG 0x100

#define TEB_EXCEPTION_LIST 0x00
#define TEB_BASE 0x08
#define TEB_LIMIT 0x10
#define TEB_FIBER 0x20
#define TEB_DEALLOC 0x1478

#define BEGIN_FUNCTION(name)                     \
    .section .drectve;                           \
    .ascii " -export:\"", #name, "\"";           \
    .text;                                       \
    .p2align 4;                                  \
    .globl name;                                 \
    .def name; .scl 2; .type 32; .endef;         \
    name:
#define LOCAL_FUNCTION(name)                     \
    .p2align 4;                                  \
    .def name; .scl 3; .type 32; .endef;         \
    name:

/* The state a switch keeps in the suspended context's record (RSP points at the record), in the
   order of the layout above; RCX is the caller's result buffer. The restore uses R10 as scratch. */
.macro SAVE_RECORD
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
.endm

.macro RESTORE_RECORD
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
.endm

#endif /* VELTO_CONTEXT_FCONTEXT_X86_64_H */
