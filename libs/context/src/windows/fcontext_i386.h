/* The saved-context record of 32-bit x86 and the symbol conventions of the switch routines.
 *
 * A suspended context's handle is its stack pointer at suspension, pointing at this record (every
 * slot 32 bits, offsets from the handle):
 *
 *   0x00  MXCSR
 *   0x04  x87 control word (16 bits in a 32-bit slot)
 *   0x08  fiber data              TIB 0x10
 *   0x0C  deallocation stack      TEB 0xE0C (lowest address of the stack's reservation)
 *   0x10  stack limit             TIB 0x08  (lowest usable address)
 *   0x14  stack base              TIB 0x04  (highest address)
 *   0x18  exception-chain head    TIB 0x00
 *   0x1C  EDI
 *   0x20  ESI
 *   0x24  EBX                     fresh context: the context function
 *   0x28  EBP                     fresh context: the finish stub
 *   0x2C  resume address          fresh context: the entry trampoline
 *   0x30  argument slot: fctx     the two words the switch call pushed, reused for the transfer_t
 *   0x34  argument slot: data
 *
 * A fresh context's record is 0x40 bytes and ends with a one-record exception chain:
 *   0x38  next link: 0xFFFFFFFF (end of chain)
 *   0x3C  handler: the final handler of the creating thread's chain
 *
 * The routines are cdecl and return a transfer_t in EAX (fctx) and EDX (data).
 */
#ifndef VELTO_CONTEXT_FCONTEXT_I386_H
#define VELTO_CONTEXT_FCONTEXT_I386_H

#define REC_MXCSR 0x00
#define REC_X87CW 0x04
#define REC_FIBER 0x08
#define REC_DEALLOC 0x0C
#define REC_LIMIT 0x10
#define REC_BASE 0x14
#define REC_SEH 0x18
#define REC_EDI 0x1C
#define REC_ESI 0x20
#define REC_EBX 0x24
#define REC_EBP 0x28
#define REC_RESUME 0x2C
#define REC_ARG_FCTX 0x30
#define REC_ARG_DATA 0x34
#define REC_SEH_NEXT 0x38
#define REC_SEH_HANDLER 0x3C
#define REC_FRESH_SIZE 0x40

#define TIB_SEH 0x00
#define TIB_BASE 0x04
#define TIB_LIMIT 0x08
#define TIB_FIBER 0x10
#define TEB_DEALLOC 0xE0C

/* PE/COFF: cdecl names carry a leading underscore; the export directive names the plain C name. */
#define SYM(name) _##name
#define BEGIN_FUNCTION(name)                     \
    .section .drectve;                           \
    .ascii " -export:\"", #name, "\"";          \
    .text;                                       \
    .p2align 4;                                  \
    .globl _##name;                              \
    .def _##name; .scl 2; .type 32; .endef;      \
    _##name:
#define LOCAL_FUNCTION(name)                     \
    .p2align 4;                                  \
    .def name; .scl 3; .type 32; .endef;         \
    name:

/* The state a switch keeps in the suspended context's record (ESP points at the record), in the
   order of the layout above. */
.macro SAVE_RECORD
    stmxcsr REC_MXCSR(%esp)
    fnstcw  REC_X87CW(%esp)
    movl    %fs:TIB_FIBER, %eax
    movl    %eax, REC_FIBER(%esp)
    movl    %fs:TEB_DEALLOC, %eax
    movl    %eax, REC_DEALLOC(%esp)
    movl    %fs:TIB_LIMIT, %eax
    movl    %eax, REC_LIMIT(%esp)
    movl    %fs:TIB_BASE, %eax
    movl    %eax, REC_BASE(%esp)
    movl    %fs:TIB_SEH, %eax
    movl    %eax, REC_SEH(%esp)
    movl    %edi, REC_EDI(%esp)
    movl    %esi, REC_ESI(%esp)
    movl    %ebx, REC_EBX(%esp)
    movl    %ebp, REC_EBP(%esp)
.endm

/* The first part of a resume: MXCSR, x87 control word and the TIB fields, with ECX as scratch. The
   callers restore the general registers themselves, each in its own order. */
.macro RESTORE_THREAD_STATE
    ldmxcsr REC_MXCSR(%esp)
    fldcw   REC_X87CW(%esp)
    movl    REC_FIBER(%esp), %ecx
    movl    %ecx, %fs:TIB_FIBER
    movl    REC_DEALLOC(%esp), %ecx
    movl    %ecx, %fs:TEB_DEALLOC
    movl    REC_LIMIT(%esp), %ecx
    movl    %ecx, %fs:TIB_LIMIT
    movl    REC_BASE(%esp), %ecx
    movl    %ecx, %fs:TIB_BASE
    movl    REC_SEH(%esp), %ecx
    movl    %ecx, %fs:TIB_SEH
.endm

#endif /* VELTO_CONTEXT_FCONTEXT_I386_H */
