/* Checks the 32-bit structured-exception guard at the bottom of a coroutine's stack in a 32-bit Linux
 * process (run under qemu-i386-static): the same assembly source as the Windows DLL, with %fs pointing
 * at a fake thread information block whose first word is the exception-chain head, and a fake
 * RtlUnwind that unwinds the chain as the system does and then trashes every register but ESP.
 * The system's exception dispatch cannot run here: the checks call the unwind routine the way the
 * guard's handler does after it kept the exception.
 * Prints every failed check and exits non-zero if there was one. */
#define _GNU_SOURCE
#include "tests/support/i386_fake_tib.h"
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct guard_frame {
    void (*body)(void*);
    void* arg;
    void* caught;
};

int velto_coroutine_guarded_call(struct guard_frame* frame);
void velto_coroutine_fault_unwind(void* record, void* exception) __attribute__((noreturn));

static int failures;

#define CHECK_EQ(what, actual, expected)                                                                \
    do {                                                                                                \
        uint32_t a_ = (uint32_t)(actual), e_ = (uint32_t)(expected);                                    \
        if (a_ != e_) {                                                                                 \
            ++failures;                                                                                 \
            printf("FAIL %s:%d: %s is 0x%08X, expected 0x%08X\n", __FILE__, __LINE__, what, a_, e_);   \
        }                                                                                               \
    } while (0)

static uint8_t tib[0x1000] __attribute__((aligned(4096)));

static uint32_t chain_head(void)
{
    uint32_t v;
    memcpy(&v, tib, 4);
    return v;
}

static void set_chain_head(uint32_t v)
{
    memcpy(tib, &v, 4);
}

struct seh_record {
    uint32_t next;
    uint32_t handler;
    uint32_t data;
};

/* A fresh coroutine's chain: one record ending the chain. */
static struct seh_record bottom_record = {0xFFFFFFFFu, 0x1001, 0};

/* The guard's handler is only linked, never called, here. */
void velto_coroutine_fault_handler(void)
{
}

/* ---- the fake RtlUnwind (stdcall, four arguments) ---- */

static uint32_t unwound[4];
static int unwound_count;
static uint32_t unwind_exception;

void fake_unwind(uint32_t target, uint32_t exception)
{
    unwind_exception = exception;
    for (uint32_t r = chain_head(); r != target && r != 0xFFFFFFFFu; r = ((struct seh_record*)(uintptr_t)r)->next)
        if (unwound_count < 4)
            unwound[unwound_count++] = r;
    set_chain_head(target);
}

__asm__(".text\n"
        ".globl RtlUnwind\n"
        "RtlUnwind:\n"
        "  pushl 12(%esp)\n" /* the exception record */
        "  pushl 8(%esp)\n"  /* the target frame (shifted by the first push) */
        "  call fake_unwind\n"
        "  addl $8, %esp\n"
        "  movl $0xDEAD0001, %ebx\n"
        "  movl $0xDEAD0002, %esi\n"
        "  movl $0xDEAD0003, %edi\n"
        "  movl $0xDEAD0004, %ebp\n"
        "  movl $0xDEAD0005, %ecx\n"
        "  movl $0xDEAD0006, %edx\n"
        "  movl 16(%esp), %eax\n"
        "  ret $16\n");

/* int call_with_registers(struct guard_frame* frame, const uint32_t in[4], uint32_t out[4]): loads
 * EBX, ESI, EDI, EBP from in[], calls the guard and stores the four registers it finds on return. */
int call_with_registers(struct guard_frame* frame, const uint32_t in[4], uint32_t out[4]);
__asm__(".text\n"
        ".globl call_with_registers\n"
        "call_with_registers:\n"
        "  pushl %ebp\n"
        "  pushl %ebx\n"
        "  pushl %esi\n"
        "  pushl %edi\n"
        "  movl 24(%esp), %eax\n" /* in */
        "  pushl 20(%esp)\n"      /* frame */
        "  movl 0(%eax), %ebx\n"
        "  movl 4(%eax), %esi\n"
        "  movl 8(%eax), %edi\n"
        "  movl 12(%eax), %ebp\n"
        "  call velto_coroutine_guarded_call\n"
        "  addl $4, %esp\n"
        "  movl 28(%esp), %ecx\n" /* out */
        "  movl %ebx, 0(%ecx)\n"
        "  movl %esi, 4(%ecx)\n"
        "  movl %edi, 8(%ecx)\n"
        "  movl %ebp, 12(%ecx)\n"
        "  popl %edi\n"
        "  popl %esi\n"
        "  popl %ebx\n"
        "  popl %ebp\n"
        "  ret\n");

/* ---- the bodies ---- */

static uint32_t guard_record;
static struct seh_record seen_record; /* the guard's registration, as the body found it */
static void* body_arg;
static int arg_aligned;
static struct seh_record inner_registration;
static char fake_exception[80];

static void returning_body(void* arg)
{
    body_arg = arg;
    arg_aligned = (uintptr_t)&arg % 16 == 0;
    guard_record = chain_head();
    seen_record = *(const struct seh_record*)(uintptr_t)guard_record;
}

static void faulting_body(void* arg)
{
    body_arg = arg;
    guard_record = chain_head();
    seen_record = *(const struct seh_record*)(uintptr_t)guard_record;
    /* A registration of the body's own, nearer the fault than the guard's. */
    inner_registration = (struct seh_record){guard_record, 0x2000, 0};
    set_chain_head((uint32_t)(uintptr_t)&inner_registration);
    velto_coroutine_fault_unwind((void*)(uintptr_t)guard_record, fake_exception);
}

static void check(const char* what, void (*body)(void*), int expected_result)
{
    static const uint32_t in[4] = {0xB0B0B0B0, 0x5151515F, 0xD1D1D1D1, 0xEBEBEBEB};
    uint32_t out[4] = {0, 0, 0, 0};
    struct guard_frame frame = {body, (void*)0xA4A4A4A4, (void*)0x0C0C0C0C};
    set_chain_head((uint32_t)(uintptr_t)&bottom_record);
    guard_record = 0;
    unwound_count = 0;

    int result = call_with_registers(&frame, in, out);
    printf("%s\n", what);
    CHECK_EQ("result", result, expected_result);
    CHECK_EQ("the body's argument", body_arg, 0xA4A4A4A4);
    CHECK_EQ("the guard's registration: next", seen_record.next, (uintptr_t)&bottom_record);
    CHECK_EQ("the guard's registration: handler", seen_record.handler, (uintptr_t)velto_coroutine_fault_handler);
    CHECK_EQ("the guard's registration: data", seen_record.data, (uintptr_t)&frame);
    CHECK_EQ("chain head afterwards", chain_head(), (uintptr_t)&bottom_record);
    for (int i = 0; i < 4; ++i)
        CHECK_EQ("callee-saved register kept", out[i], in[i]);
}

int main(void)
{
    setvbuf(stdout, NULL, _IONBF, 0);
    point_fs_at(tib, sizeof tib);

    check("a body that returns", returning_body, 0);
    CHECK_EQ("the body's argument slot is 16-byte aligned", arg_aligned, 1);

    check("a body abandoned by the unwind to the guard", faulting_body, 1);
    CHECK_EQ("registrations unwound", unwound_count, 1);
    CHECK_EQ("... the body's own", unwound[0], (uintptr_t)&inner_registration);
    CHECK_EQ("the exception passed to RtlUnwind", unwind_exception, (uintptr_t)fake_exception);

    printf("%s: %d failed\n", failures ? "FAIL" : "ok", failures);
    return failures ? 1 : 0;
}
