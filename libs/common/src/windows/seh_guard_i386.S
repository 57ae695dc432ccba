// int velto_seh_guard_call(seh_frame* data): calls data->enter(data) with an exception registration
// record for velto_seh_guard_handler linked at FS:[0]. Returns 0 when the call returned, 1 when the
// handler took an exception and velto_seh_guard_unwind brought execution back here.
//
// void velto_seh_guard_unwind(void* record, EXCEPTION_RECORD* exception): unwinds the registrations
// nearer the fault than `record` (RtlUnwind) and resumes the guard that owns `record` with result 1.
//
// Both are cdecl (layout in seh_guard_layout.h).
#include "seh_guard_layout.h"

/* PE/COFF: cdecl names carry a leading underscore, stdcall ones also the size of their arguments. */
#define SYM(name) _##name
#define RTL_UNWIND _RtlUnwind@16
#define BEGIN_FUNCTION(name) .globl name; .def name; .scl 2; .type 32; .endef; name:

    .text
    .p2align 4
BEGIN_FUNCTION(SYM(velto_seh_guard_call))
    .cfi_startproc
    pushl   %ebp
    .cfi_def_cfa_offset 8
    .cfi_offset %ebp, -8
    movl    %esp, %ebp
    .cfi_def_cfa_register %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    .cfi_offset %ebx, -12
    .cfi_offset %esi, -16
    .cfi_offset %edi, -20
    movl    8(%ebp), %eax
    pushl   %eax                            // REC_DATA
    pushl   $SYM(velto_seh_guard_handler)     // REC_HANDLER
    pushl   %fs:0                           // REC_NEXT
    movl    %esp, %fs:0
    andl    $-16, %esp
    subl    $12, %esp
    pushl   %eax                            // 16-byte aligned at the call
    call    *(%eax)
    xorl    %eax, %eax
.Lleave:
    leal    -REC_FROM_EBP(%ebp), %esp
    movl    REC_NEXT(%esp), %ecx
    movl    %ecx, %fs:0
    leal    -12(%ebp), %esp
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    .cfi_def_cfa %esp, 4
    ret
    .cfi_endproc

    .p2align 4
BEGIN_FUNCTION(SYM(velto_seh_guard_unwind))
    movl    4(%esp), %eax
    movl    8(%esp), %ecx
    pushl   $0                              // return value (unused)
    pushl   %ecx                            // the exception being unwound
    pushl   $0                              // target address (RtlUnwind returns on x86)
    pushl   %eax                            // unwind up to, not including, the guard's record
    call    RTL_UNWIND
    // RtlUnwind keeps ESP but not necessarily EBX, ESI, EDI or EBP: everything comes back from the
    // guard's frame, found again through the argument.
    movl    4(%esp), %eax
    leal    REC_FROM_EBP(%eax), %ebp
    movl    $1, %eax
    jmp     .Lleave
