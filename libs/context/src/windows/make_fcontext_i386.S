// make_fcontext(top, size, fn): builds a fresh context below top (record layout in fcontext_i386.h).
#include "fcontext_i386.h"

BEGIN_FUNCTION(make_fcontext)
    movl    4(%esp), %eax                   // top
    leal    -8(%eax), %eax
    andl    $-16, %eax                      // 8 to 23 bytes stay unused below top
    leal    -REC_FRESH_SIZE(%eax), %eax     // the record P

    // The new context starts with the creator's floating-point settings.
    stmxcsr REC_MXCSR(%eax)
    fnstcw  REC_X87CW(%eax)

    movl    4(%esp), %ecx
    movl    %ecx, REC_BASE(%eax)
    subl    8(%esp), %ecx                   // top - size
    movl    %ecx, REC_LIMIT(%eax)
    movl    %ecx, REC_DEALLOC(%eax)
    movl    $0, REC_FIBER(%eax)

    movl    12(%esp), %ecx
    movl    %ecx, REC_EBX(%eax)
    movl    $finish, REC_EBP(%eax)
    movl    $trampoline, REC_RESUME(%eax)

    // The fresh context gets a one-record exception chain ending in the same final handler as the
    // creator's, which the system's chain validation expects to find at the end of every chain.
    movl    %fs:TIB_SEH, %ecx
1:  cmpl    $-1, (%ecx)
    je      2f
    movl    (%ecx), %ecx
    jmp     1b
2:  movl    4(%ecx), %ecx
    movl    %ecx, REC_SEH_HANDLER(%eax)
    movl    $-1, REC_SEH_NEXT(%eax)
    leal    REC_SEH_NEXT(%eax), %ecx
    movl    %ecx, REC_SEH(%eax)
    ret

// Reached on the first resumption: ESP = P + 0x30, EAX:EDX = the incoming transfer_t.
LOCAL_FUNCTION(trampoline)
    movl    %eax, (%esp)                    // the context function's argument: P + 0x30, 16-aligned
    movl    %edx, 4(%esp)
    pushl   %ebp                            // return address: the finish stub
    jmp     *%ebx

// Reached only if a context function returns: end the process now, without exit handlers.
LOCAL_FUNCTION(finish)
    pushl   $0
    call    SYM(_exit)

// velto::context::detail::make_fcontext: the same routine under its C++ name, which other libraries link against.
BEGIN_FUNCTION(_ZN5velto7context6detail13make_fcontextEPvjPFvNS1_10transfer_tEE)
    jmp     SYM(make_fcontext)
