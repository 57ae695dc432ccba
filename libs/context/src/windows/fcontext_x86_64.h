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

#endif /* VELTO_CONTEXT_FCONTEXT_X86_64_H */
