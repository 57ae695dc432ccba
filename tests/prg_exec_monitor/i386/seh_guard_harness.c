/* Checks the 32-bit structured-exception guard of the execution monitor in a 32-bit Linux process
 * (run under qemu-i386-static): the same assembly source as the Windows DLL, with %fs pointing at a
 * fake thread information block whose first word is the exception-chain head, and a fake RtlUnwind
 * that unwinds the chain as the system does and then trashes every register but ESP.
 * The system's exception dispatch cannot run here: the checks call the unwind routine the way the
 * guard's handler does after its filter took an exception.
 * Prints every failed check and exits non-zero if there was one. */
#define _GNU_SOURCE
#include "tests/support/i386_fake_tib.h"
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

struct seh_data {
    void (*enter)(struct seh_data*);
    int scenario;
};

int velto_seh_guard_call(struct seh_data* data);
void velto_seh_guard_unwind(void* record, void* exception) __attribute__((noreturn));

static int failures;

#define CHECK_EQ(what, actual, expected)                                                                \
    do {                                                                                                \
        uint32_t a_ = (uint32_t)(actual), e_ = (uint32_t)(expected);                                    \
        if (a_ != e_) {                                                                                 \
            ++failures;                                                                                 \
            printf("FAIL %s:%d: %s is 0x%08X, expected 0x%08X\n", __FILE__, __LINE__, what, a_, e_);   \
        }                                                                                               \
    } while (0)

/* ---- the fake thread information block ---- */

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

/* The chain the guarded calls start from: two records, the last ending the chain. */
static struct seh_record outer_chain[2];

static void install_outer_chain(void)
{
    outer_chain[0] = (struct seh_record){(uint32_t)(uintptr_t)&outer_chain[1], 0x1000, 0};
    outer_chain[1] = (struct seh_record){0xFFFFFFFFu, 0x1001, 0};
    set_chain_head((uint32_t)(uintptr_t)&outer_chain[0]);
}

/* The guard's handler is only linked, never called, here. */
void velto_seh_guard_handler(void)
{
}

/* ---- the fake RtlUnwind (stdcall, four arguments) ---- */

static uint32_t unwound[8];
static int unwound_count;
static uint32_t unwind_target;
static uint32_t unwind_exception;

/* Unlinks every record nearer than the target, as the system does (after calling each one's handler
 * with the unwinding flag), and leaves the target at the head. */
void fake_unwind(uint32_t target, uint32_t exception)
{
    unwind_target = target;
    unwind_exception = exception;
    for (uint32_t r = chain_head(); r != target && r != 0xFFFFFFFFu; r = ((struct seh_record*)(uintptr_t)r)->next)
        if (unwound_count < 8)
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
        "  movl 16(%esp), %eax\n" /* the return value argument, as the real one leaves it */
        "  ret $16\n");

/* ---- calling the guard with chosen callee-saved registers ----
 * int call_with_registers(struct seh_data* data, const uint32_t in[4], uint32_t out[4]): loads EBX,
 * ESI, EDI, EBP from in[], calls velto_seh_guard_call(data) and stores the four registers it finds on
 * return into out[]. */
int call_with_registers(struct seh_data* data, const uint32_t in[4], uint32_t out[4]);
__asm__(".text\n"
        ".globl call_with_registers\n"
        "call_with_registers:\n"
        "  pushl %ebp\n"
        "  pushl %ebx\n"
        "  pushl %esi\n"
        "  pushl %edi\n"
        "  movl 24(%esp), %eax\n" /* in */
        "  pushl 20(%esp)\n"      /* data */
        "  movl 0(%eax), %ebx\n"
        "  movl 4(%eax), %esi\n"
        "  movl 8(%eax), %edi\n"
        "  movl 12(%eax), %ebp\n"
        "  call velto_seh_guard_call\n"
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

/* ---- the guarded bodies ---- */

enum { returns, unwinds, unwinds_through_inner_guard };

static uint32_t guard_record;
static uint32_t inner_record;
static int body_ran_on;
static struct seh_record nested_registration;
static char fake_exception[80];

static void inner_body(struct seh_data* data)
{
    (void)data;
    inner_record = chain_head();
    /* The outer guard's filter took the exception: unwind to it, through the inner guard. */
    velto_seh_guard_unwind((void*)(uintptr_t)guard_record, fake_exception);
}

static void deeper(int depth);
/* Called through a pointer, so that each level keeps a frame of its own. */
static void (*volatile next_level)(int) = deeper;

static void deeper(int depth)
{
    char scratch[64];
    memset(scratch, depth, sizeof scratch);
    __asm__ volatile("" : : "r"(scratch) : "memory");
    if (depth > 0) {
        next_level(depth - 1);
        return;
    }
    /* A registration of a frame nearer the fault, which the unwind must unlink. */
    nested_registration = (struct seh_record){chain_head(), 0x2000, 0};
    set_chain_head((uint32_t)(uintptr_t)&nested_registration);
    velto_seh_guard_unwind((void*)(uintptr_t)guard_record, fake_exception);
}

static void body(struct seh_data* data)
{
    uint32_t head = chain_head();
    const struct seh_record* r = (const struct seh_record*)(uintptr_t)head;
    guard_record = head;
    body_ran_on = data->scenario;
    CHECK_EQ("guard record: previous head", r->next, (uintptr_t)&outer_chain[0]);
    CHECK_EQ("guard record: handler", r->handler, (uintptr_t)&velto_seh_guard_handler);
    CHECK_EQ("guard record: data", r->data, (uintptr_t)data);
    /* The call into the body is 16-byte aligned: the return address sits 4 below a 16-byte line. */
    CHECK_EQ("stack alignment at the call", ((uintptr_t)__builtin_frame_address(0) + 8) % 16, 0);

    if (data->scenario == unwinds)
        deeper(5);
    if (data->scenario == unwinds_through_inner_guard) {
        struct seh_data inner = {inner_body, returns};
        velto_seh_guard_call(&inner);
        CHECK_EQ("not reached after the unwind", 0, 1);
    }
}

static void run(const char* name, int scenario, int expected_result, int expected_unwound)
{
    static const uint32_t in[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    uint32_t out[4] = {0, 0, 0, 0};
    struct seh_data data = {body, scenario};
    install_outer_chain();
    unwound_count = 0;
    unwind_target = 0;
    body_ran_on = -1;

    int result = call_with_registers(&data, in, out);

    printf("%s\n", name);
    CHECK_EQ("body ran", body_ran_on, scenario);
    CHECK_EQ("result", result, expected_result);
    CHECK_EQ("chain head after the call", chain_head(), (uintptr_t)&outer_chain[0]);
    CHECK_EQ("EBX kept", out[0], in[0]);
    CHECK_EQ("ESI kept", out[1], in[1]);
    CHECK_EQ("EDI kept", out[2], in[2]);
    CHECK_EQ("EBP kept", out[3], in[3]);
    CHECK_EQ("records unwound", unwound_count, expected_unwound);
    if (expected_unwound > 0) {
        CHECK_EQ("unwind target", unwind_target, guard_record);
        CHECK_EQ("exception handed to RtlUnwind", unwind_exception, (uintptr_t)fake_exception);
    }
    if (scenario == unwinds)
        CHECK_EQ("unwound: the nested registration", unwound[0], (uintptr_t)&nested_registration);
    if (scenario == unwinds_through_inner_guard)
        CHECK_EQ("unwound: the inner guard's record", unwound[0], inner_record);
}

int main(void)
{
    point_fs_at(tib, sizeof tib);
    run("a body that returns", returns, 0, 0);
    run("an unwind from nested frames to the guard", unwinds, 1, 1);
    run("an unwind through an inner guard", unwinds_through_inner_guard, 1, 1);
    run("a body that returns, after unwinds", returns, 0, 0);
    if (failures) {
        printf("%d check(s) failed\n", failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
