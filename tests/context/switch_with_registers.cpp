/*
 * Provides velto_test_switch_with_registers for Windows x64 and for 32-bit x86. It loads the
 * callee-saved registers from an in record, calls the given switch routine with to and data, and
 * on return stores the same registers into out before restoring its own. A test can then compare
 * in and out to see whether a switch preserved them. The static_asserts pin the callee_saved
 * layout to the offsets the assembly uses.
 */
#include "switch_with_registers.hpp"

#include <cstddef>

#if defined(_WIN64)
// The x64 record holds eight 8-byte general registers at 0 to 56 and ten 16-byte XMM registers
// from 64, read and written with movups so the record need not be 16-byte aligned. At entry RSP is
// 8 below a 16-byte boundary, and the eight pushes plus 0xC8 bytes restore the alignment, so the
// movaps saves at 0x20 are aligned and 0x00 to 0x1F stay free as the callee's shadow space. RCX,
// RDX and R8 pass through unchanged, so the switch routine writes into the caller's result buffer
// and its RAX survives as this function's return value.
static_assert(offsetof(velto::test::callee_saved, xmm) == 64, "the assembly below reads XMM6 at 64");

// RCX: result buffer, RDX: to, R8: data, R9: in; on the stack above the shadow space: out, jump.
// After the eight pushes and the 0xC8-byte frame the two stack arguments lie at 0x130 and 0x138.
asm(R"(
    .text
    .p2align 4
    .globl velto_test_switch_with_registers
    .def velto_test_switch_with_registers; .scl 2; .type 32; .endef
velto_test_switch_with_registers:
    pushq   %rbx
    pushq   %rbp
    pushq   %rdi
    pushq   %rsi
    pushq   %r12
    pushq   %r13
    pushq   %r14
    pushq   %r15
    subq    $0xC8, %rsp
    movaps  %xmm6, 0x20(%rsp)
    movaps  %xmm7, 0x30(%rsp)
    movaps  %xmm8, 0x40(%rsp)
    movaps  %xmm9, 0x50(%rsp)
    movaps  %xmm10, 0x60(%rsp)
    movaps  %xmm11, 0x70(%rsp)
    movaps  %xmm12, 0x80(%rsp)
    movaps  %xmm13, 0x90(%rsp)
    movaps  %xmm14, 0xA0(%rsp)
    movaps  %xmm15, 0xB0(%rsp)

    movq    0(%r9), %rbx
    movq    8(%r9), %rbp
    movq    16(%r9), %rdi
    movq    24(%r9), %rsi
    movq    32(%r9), %r12
    movq    40(%r9), %r13
    movq    48(%r9), %r14
    movq    56(%r9), %r15
    movups  64(%r9), %xmm6
    movups  80(%r9), %xmm7
    movups  96(%r9), %xmm8
    movups  112(%r9), %xmm9
    movups  128(%r9), %xmm10
    movups  144(%r9), %xmm11
    movups  160(%r9), %xmm12
    movups  176(%r9), %xmm13
    movups  192(%r9), %xmm14
    movups  208(%r9), %xmm15
    movq    0x138(%rsp), %rax
    callq   *%rax

    movq    0x130(%rsp), %r10
    movq    %rbx, 0(%r10)
    movq    %rbp, 8(%r10)
    movq    %rdi, 16(%r10)
    movq    %rsi, 24(%r10)
    movq    %r12, 32(%r10)
    movq    %r13, 40(%r10)
    movq    %r14, 48(%r10)
    movq    %r15, 56(%r10)
    movups  %xmm6, 64(%r10)
    movups  %xmm7, 80(%r10)
    movups  %xmm8, 96(%r10)
    movups  %xmm9, 112(%r10)
    movups  %xmm10, 128(%r10)
    movups  %xmm11, 144(%r10)
    movups  %xmm12, 160(%r10)
    movups  %xmm13, 176(%r10)
    movups  %xmm14, 192(%r10)
    movups  %xmm15, 208(%r10)

    movaps  0x20(%rsp), %xmm6
    movaps  0x30(%rsp), %xmm7
    movaps  0x40(%rsp), %xmm8
    movaps  0x50(%rsp), %xmm9
    movaps  0x60(%rsp), %xmm10
    movaps  0x70(%rsp), %xmm11
    movaps  0x80(%rsp), %xmm12
    movaps  0x90(%rsp), %xmm13
    movaps  0xA0(%rsp), %xmm14
    movaps  0xB0(%rsp), %xmm15
    addq    $0xC8, %rsp
    popq    %r15
    popq    %r14
    popq    %r13
    popq    %r12
    popq    %rsi
    popq    %rdi
    popq    %rbp
    popq    %rbx
    ret
)");
#else
// The 32-bit record holds EBX, EBP, EDI and ESI in that order at 0 to 12. With the four pushes and
// the return address, to, data, in, out and jump lie at 20, 24, 28, 32 and 36. Each pushl 24
// copies the next argument down, because the previous push moved it 4 bytes further from ESP. ECX
// is reused for out after the call, so EAX:EDX still hold the returned transfer_t.
static_assert(sizeof(velto::test::callee_saved) == 16, "the assembly below reads four registers");

// cdecl: to, data, in, out, jump on the stack; the transfer_t comes back in EAX:EDX. After the four
// pushes the arguments start at 20(%esp).
asm(R"(
    .text
    .p2align 4
    .globl _velto_test_switch_with_registers
    .def _velto_test_switch_with_registers; .scl 2; .type 32; .endef
_velto_test_switch_with_registers:
    pushl   %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    movl    28(%esp), %eax /* in */
    movl    36(%esp), %ecx /* jump */
    pushl   24(%esp) /* data */
    pushl   24(%esp) /* to */
    movl    0(%eax), %ebx
    movl    4(%eax), %ebp
    movl    8(%eax), %edi
    movl    12(%eax), %esi
    call    *%ecx
    addl    $8, %esp

    movl    32(%esp), %ecx /* out; EAX:EDX hold the result */
    movl    %ebx, 0(%ecx)
    movl    %ebp, 4(%ecx)
    movl    %edi, 8(%ecx)
    movl    %esi, 12(%ecx)
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    ret
)");
#endif
