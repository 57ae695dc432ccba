/* Checks the 32-bit switch routines of the context library in a 32-bit Linux process (run under
 * qemu-i386-static): the same assembly source as the Windows DLL, with %fs pointing at a fake thread
 * information block so that the routines' TIB reads and writes land in memory the checks can see.
 * Built with -freg-struct-return so that transfer_t comes back in EAX:EDX, as on Windows.
 * Prints every failed check and exits non-zero if there was one. */
#define _GNU_SOURCE
#include "tests/support/i386_fake_tib.h"
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

/* A handle is the address of the record a switch saves on the suspended stack. The checks read
   MXCSR at 0x00, the x87 control word at 0x04, fiber data, deallocation stack, limit and base at
   0x08 to 0x14, and the chain head at 0x18. EDI, ESI, EBX and EBP sit at 0x1C to 0x28, the resume
   address at 0x2C, a two-word argument slot at 0x30 and an exception-chain record at 0x38. */
typedef void* fcontext_t;
typedef struct {
    fcontext_t fctx;
    void* data;
} transfer_t;

/* The routines under test, each switch returning the handle of the context it left together with
   the data its resumer passed. */
fcontext_t make_fcontext(void* top, size_t size, void (*fn)(transfer_t));
transfer_t jump_fcontext(fcontext_t to, void* data);
transfer_t ontop_fcontext(fcontext_t to, void* data, transfer_t (*fn)(transfer_t));

/* The same routines under their C++ names (velto::context::detail::*). */
fcontext_t _ZN5velto7context6detail13make_fcontextEPvjPFvNS1_10transfer_tEE(void* top, size_t size,
                                                                           void (*fn)(transfer_t));
/* These mangled names must reach the same code, which check_cxx_names exercises with one make, one
   jump and one on-top round. */
transfer_t _ZN5velto7context6detail13jump_fcontextEPvS2_(fcontext_t to, void* data);
transfer_t _ZN5velto7context6detail14ontop_fcontextEPvS2_PFNS1_10transfer_tES3_E(fcontext_t to, void* data,
                                                                                 transfer_t (*fn)(transfer_t));

/* Incremented by CHECK_EQ on each mismatch; any non-zero count makes main print FAIL and return 1. */
static int failures;
static int checks;

/* Both sides are cut to 32 bits, which holds a pointer on i386. A mismatch is printed with its
   source line and counted, and the run goes on, so one report lists every failure. */
#define CHECK_EQ(what, actual, expected)                                                                \
    do {                                                                                                \
        uint32_t a_ = (uint32_t)(actual), e_ = (uint32_t)(expected);                                    \
        ++checks;                                                                                       \
        if (a_ != e_) {                                                                                 \
            ++failures;                                                                                 \
            printf("FAIL %s:%d: %s is 0x%08X, expected 0x%08X\n", __FILE__, __LINE__, what, a_, e_);   \
        }                                                                                               \
    } while (0)

/* The condition is folded to 0 or 1 before the comparison, so any non-zero value passes. */
#define CHECK(what, cond) CHECK_EQ(what, !!(cond), 1)

/* ---- the fake thread information block ---- */

static uint8_t tib[0x1000] __attribute__((aligned(4096)));

/* Reads go through memcpy, so any offset up to 0xFFC works whatever its alignment. These are the
   same bytes the routines reach through %fs. */
static uint32_t tib_get(unsigned offset)
{
    uint32_t v;
    memcpy(&v, tib + offset, 4);
    return v;
}

static void tib_set(unsigned offset, uint32_t v)
{
    memcpy(tib + offset, &v, 4);
}

/* Offsets of the thread-block fields the routines save and restore; TEB_DEALLOC at 0xE0C is why
   the block spans a whole page. */
enum { TIB_SEH = 0x00, TIB_BASE = 0x04, TIB_LIMIT = 0x08, TIB_FIBER = 0x10, TEB_DEALLOC = 0xE0C };

/* One exception-chain entry holds the address of the next entry, with 0xFFFFFFFF ending the chain,
   and a handler value the checks only compare. */
struct seh_record {
    uint32_t next;
    uint32_t handler;
};

/* The creator's exception chain: three records ending in the "final handler" 0x0BADF00D. */
static struct seh_record chain[3];

/* Links chain[0..length-1] and points the TIB head at chain[0]; length must be 1 to 3. For 3, the
   handlers are 0x1000, 0x1001 and 0x0BADF00D, and the last next is 0xFFFFFFFF. The checks expect
   make_fcontext to copy that last record into the new context. */
static void install_chain(int length)
{
    for (int i = 0; i < length; ++i) {
        chain[i].next = i + 1 < length ? (uint32_t)(uintptr_t)&chain[i + 1] : 0xFFFFFFFFu;
        chain[i].handler = i + 1 < length ? 0x1000u + i : 0x0BADF00Du;
    }
    tib_set(TIB_SEH, (uint32_t)(uintptr_t)&chain[0]);
}

/* ---- floating-point control ---- */

static uint32_t get_mxcsr(void)
{
    uint32_t v;
    __asm__ volatile("stmxcsr %0" : "=m"(v));
    return v;
}

static void set_mxcsr(uint32_t v)
{
    __asm__ volatile("ldmxcsr %0" : : "m"(v));
}

static uint16_t get_x87cw(void)
{
    uint16_t v;
    __asm__ volatile("fnstcw %0" : "=m"(v));
    return v;
}

static void set_x87cw(uint16_t v)
{
    __asm__ volatile("fldcw %0" : : "m"(v));
}

/* ---- switching with chosen callee-saved registers ----
 * transfer_t switch_with_regs(fcontext_t to, void* data, const uint32_t in[4], uint32_t out[4]):
 * loads EDI, ESI, EBX, EBP from in[], calls jump_fcontext(to, data), and when resumed stores the four
 * registers into out[] before restoring the caller's. switch_with_regs_resume is the address the
 * suspended context's record must hold as its resume address. */
transfer_t switch_with_regs(fcontext_t to, void* data, const uint32_t in[4], uint32_t out[4]);
/* Marks the address right after the call to jump_fcontext. That is the return address the call
   pushes, so main's saved record must hold it at 0x2C. */
extern char switch_with_regs_resume[];
/* The chosen registers are loaded last, right before the call, so no other instruction disturbs
   them. After the call, addl drops the two pushed arguments, which puts out back at 32(%esp). ECX
   carries out, so EAX:EDX, the returned transfer_t, stay intact. */
__asm__(".text\n"
        ".globl switch_with_regs\n"
        ".globl switch_with_regs_resume\n"
        "switch_with_regs:\n"
        "  pushl %ebp\n"
        "  pushl %ebx\n"
        "  pushl %esi\n"
        "  pushl %edi\n"
        "  movl 28(%esp), %eax\n" /* in */
        "  pushl 24(%esp)\n"      /* data */
        "  pushl 24(%esp)\n"      /* to */
        "  movl 0(%eax), %edi\n"
        "  movl 4(%eax), %esi\n"
        "  movl 8(%eax), %ebx\n"
        "  movl 12(%eax), %ebp\n"
        "  call jump_fcontext\n"
        "switch_with_regs_resume:\n"
        "  addl $8, %esp\n"
        "  movl 32(%esp), %ecx\n" /* out */
        "  movl %edi, 0(%ecx)\n"
        "  movl %esi, 4(%ecx)\n"
        "  movl %ebx, 8(%ecx)\n"
        "  movl %ebp, 12(%ecx)\n"
        "  popl %edi\n"
        "  popl %esi\n"
        "  popl %ebx\n"
        "  popl %ebp\n"
        "  ret\n");

/* ---- stacks ---- */

#define STACK_SIZE 0x10000

/* Returns the top of a fresh 64 KiB anonymous mapping, since the stacks grow down from it. The
   mapping is never freed, and a failed mmap ends the run with status 2. */
static void* new_stack_top(void)
{
    uint8_t* p = mmap(NULL, STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        perror("mmap");
        exit(2);
    }
    return p + STACK_SIZE;
}

/* True when p lies in [top - STACK_SIZE, top), the range new_stack_top maps. */
static int on_stack(const void* p, const void* top)
{
    return (uintptr_t)p < (uintptr_t)top && (uintptr_t)p >= (uintptr_t)top - STACK_SIZE;
}

/* Reads the 32-bit word at a byte offset into a saved record; fcontext_t lists the offsets. */
static uint32_t word(fcontext_t handle, unsigned offset)
{
    uint32_t v;
    memcpy(&v, (uint8_t*)handle + offset, 4);
    return v;
}

/* ---- make_fcontext: the record it builds ---- */

static void never_run(transfer_t t)
{
    (void)t;
    /* Contexts made with this function are only inspected and never entered, so control should
       never reach this line. */
    abort();
}

/* Builds a record at a known top and checks every field. For top 0x00120000 and size 0x10000 the
   handle is 0x0011FFB0, the limit is top - size = 0x00110000 and the chain record sits at handle +
   0x38 = 0x0011FFE8. The 16 bytes from 0x0011FFF0 upward and the word just below the handle must
   keep the 0xCC fill. */
static void check_make_layout(void)
{
    /* The numbers below need the stack at a fixed address. */
    uint8_t* area = mmap((void*)0x00100000, 0x30000, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    /* Without MAP_FIXED the address is only a hint, so any other result counts as one failure and
       skips this check instead of using addresses that are not mapped. */
    if (area != (uint8_t*)0x00100000) {
        printf("FAIL could not map 0x00100000 (got %p)\n", (void*)area);
        ++failures;
        return;
    }

    /* The record copies the creator's chain end, MXCSR and x87 control word, so these are set
       first to values the checks can recognise. */
    install_chain(3);
    uint32_t saved_mxcsr = get_mxcsr();
    uint16_t saved_cw = get_x87cw();
    set_mxcsr(0x7F80); /* round toward zero */
    set_x87cw(0x0F7F); /* round toward zero, 64-bit precision */

    /* Fills the area so that slots make_fcontext leaves alone read 0xCCCCCCCC. */
    memset(area, 0xCC, 0x30000);
    fcontext_t h = make_fcontext((void*)0x00120000, 0x10000, never_run);
    CHECK_EQ("handle for top 0x00120000", h, 0x0011FFB0);
    CHECK_EQ("MXCSR", word(h, 0x00), 0x7F80);
    CHECK_EQ("x87 control word", word(h, 0x04) & 0xFFFF, 0x0F7F);
    CHECK_EQ("fiber data", word(h, 0x08), 0);
    CHECK_EQ("deallocation stack", word(h, 0x0C), 0x00110000);
    CHECK_EQ("stack limit", word(h, 0x10), 0x00110000);
    CHECK_EQ("stack base", word(h, 0x14), 0x00120000);
    CHECK_EQ("exception-chain head", word(h, 0x18), 0x0011FFE8);
    CHECK_EQ("EDI slot left as it was", word(h, 0x1C), 0xCCCCCCCC);
    CHECK_EQ("ESI slot left as it was", word(h, 0x20), 0xCCCCCCCC);
    CHECK_EQ("EBX slot: the context function", word(h, 0x24), (uintptr_t)never_run);
    CHECK("EBP slot: the finish stub", word(h, 0x28) != 0xCCCCCCCC && word(h, 0x28) != 0);
    CHECK("resume address: the trampoline", word(h, 0x2C) != 0xCCCCCCCC && word(h, 0x2C) != 0);
    CHECK_EQ("chain record: next", word(h, 0x38), 0xFFFFFFFF);
    CHECK_EQ("chain record: final handler", word(h, 0x3C), 0x0BADF00D);
    for (uint32_t a = 0x0011FFF0; a < 0x00120000; a += 4)
        CHECK_EQ("unused bytes above the record", *(uint32_t*)(uintptr_t)a, 0xCCCCCCCC);
    CHECK_EQ("below the record", *(uint32_t*)(uintptr_t)0x0011FFAC, 0xCCCCCCCC);

    /* Puts back the harness's own floating-point settings before the rest of the run. */
    set_mxcsr(saved_mxcsr);
    set_x87cw(saved_cw);

    /* The expected handles fit handle = ((top - 8) rounded down to 16) - 0x40. For 0x00120017,
       0x0012000F rounds to 0x00120000 and gives 0x0011FFC0, while 0x00120018 gives 0x00120010 and
       so 0x0011FFD0. This keeps the argument slot at handle + 0x30 16-byte aligned. */
    static const struct {
        uint32_t top, handle;
    } tops[] = {
        {0x00120008, 0x0011FFC0}, {0x0012000C, 0x0011FFC0}, {0x00120017, 0x0011FFC0}, {0x00120018, 0x0011FFD0}};
    for (size_t i = 0; i < sizeof tops / sizeof tops[0]; ++i) {
        fcontext_t t = make_fcontext((void*)(uintptr_t)tops[i].top, 0x10000, never_run);
        char what[64];
        snprintf(what, sizeof what, "handle for top 0x%08X", tops[i].top);
        CHECK_EQ(what, t, tops[i].handle);
        /* Base and limit come from the unrounded top, not from the handle. */
        CHECK_EQ("stack base of that top", word(t, 0x14), tops[i].top);
        CHECK_EQ("stack limit of that top", word(t, 0x10), tops[i].top - 0x10000);
        CHECK_EQ("chain head of that top", word(t, 0x18), tops[i].handle + 0x38);
    }

    /* A chain of one record: its own handler is the final one. */
    install_chain(1);
    h = make_fcontext((void*)0x00120000, 0x10000, never_run);
    CHECK_EQ("one-record chain: final handler", word(h, 0x3C), 0x0BADF00D);
    /* The checks that follow expect the three-record chain again. */
    install_chain(3);

    /* None of the contexts built here was entered, so the area can be released. */
    munmap(area, 0x30000);
}

/* ---- switching: saves, restores and data ---- */

/* What each side sets before it switches away, and must find again when it is resumed. */
struct side {
    /* Kept in the order the record stores these registers at 0x1C to 0x28, which is also the order
       of switch_with_regs' in[] and out[]. */
    uint32_t regs[4]; /* EDI ESI EBX EBP */
    uint32_t fiber, dealloc, limit, base;
    uint32_t mxcsr;
    uint16_t cw;
};

/* Every value differs between the two sides, so a field restored from the wrong context fails its
   check. */
static const struct side main_side = {{0xD1D1D1D1, 0x51515151, 0xB1B1B1B1, 0xE1E1E1E1},
                                      0x11110000, 0x22220000, 0x33330000, 0x44440000, 0x1F80, 0x037F};
static const struct side ctx_side = {{0xD2D2D2D2, 0x52525252, 0xB2B2B2B2, 0xE2E2E2E2},
                                     0x11112222, 0x22222222, 0x33332222, 0x44442222, 0x5F80, 0x0B7F};

/* Sets the TIB fields and floating-point control words a switch must save. The chain head is left
   alone because each side keeps its own. */
static void enter_side(const struct side* s)
{
    tib_set(TIB_FIBER, s->fiber);
    tib_set(TEB_DEALLOC, s->dealloc);
    tib_set(TIB_LIMIT, s->limit);
    tib_set(TIB_BASE, s->base);
    set_mxcsr(s->mxcsr);
    set_x87cw(s->cw);
}

/* out holds the registers switch_with_regs saw on resumption. seh is passed separately because
   main expects the installed chain and the context expects its own record at handle + 0x38. */
static void check_side(const char* who, const struct side* s, const uint32_t out[4], uint32_t seh)
{
    char what[96];
    static const char* names[4] = {"EDI", "ESI", "EBX", "EBP"};
    for (int i = 0; i < 4; ++i) {
        snprintf(what, sizeof what, "%s: %s after resumption", who, names[i]);
        CHECK_EQ(what, out[i], s->regs[i]);
    }
    snprintf(what, sizeof what, "%s: TIB fiber data", who);
    CHECK_EQ(what, tib_get(TIB_FIBER), s->fiber);
    snprintf(what, sizeof what, "%s: TEB deallocation stack", who);
    CHECK_EQ(what, tib_get(TEB_DEALLOC), s->dealloc);
    snprintf(what, sizeof what, "%s: TIB stack limit", who);
    CHECK_EQ(what, tib_get(TIB_LIMIT), s->limit);
    snprintf(what, sizeof what, "%s: TIB stack base", who);
    CHECK_EQ(what, tib_get(TIB_BASE), s->base);
    snprintf(what, sizeof what, "%s: TIB exception-chain head", who);
    CHECK_EQ(what, tib_get(TIB_SEH), seh);
    snprintf(what, sizeof what, "%s: MXCSR", who);
    CHECK_EQ(what, get_mxcsr(), s->mxcsr);
    snprintf(what, sizeof what, "%s: x87 control word", who);
    CHECK_EQ(what, get_x87cw(), s->cw);
}

/* Shared with switching_fn, which receives only a transfer_t; all three are set before the first
   switch into it. */
static void* switch_stack_top;
static fcontext_t switch_ctx_handle;
static uint32_t main_seh;

/* Entered by main's first switch with data 0xDA7A0001. It checks where the argument slot lies and
   what TIB a fresh context runs with, then reads main's saved record. After that it trades data
   three times, sending 0xDA7A0000 + round and expecting 0xDA7A0100 + round back, and finally sends
   0xDA7A0005. */
static void switching_fn(transfer_t t)
{
    void* top = switch_stack_top;
    uint32_t own = (uint32_t)(uintptr_t)switch_ctx_handle;

    CHECK_EQ("first resume: data", t.data, 0xDA7A0001);
    CHECK_EQ("argument slot is 16-byte aligned", (uintptr_t)&t % 16, 0);
    CHECK_EQ("argument slot at handle + 0x30", (uintptr_t)&t, own + 0x30);

    /* While the context runs, the TIB describes its stack and its one-record chain. */
    CHECK_EQ("running: TIB stack base", tib_get(TIB_BASE), (uintptr_t)top);
    CHECK_EQ("running: TIB stack limit", tib_get(TIB_LIMIT), (uintptr_t)top - STACK_SIZE);
    CHECK_EQ("running: TEB deallocation stack", tib_get(TEB_DEALLOC), (uintptr_t)top - STACK_SIZE);
    CHECK_EQ("running: fiber data", tib_get(TIB_FIBER), 0);
    CHECK_EQ("running: chain head", tib_get(TIB_SEH), own + 0x38);
    CHECK_EQ("running: chain ends", *(uint32_t*)(uintptr_t)tib_get(TIB_SEH), 0xFFFFFFFF);
    CHECK_EQ("running: final handler", ((uint32_t*)(uintptr_t)tib_get(TIB_SEH))[1], 0x0BADF00D);
    /* make_fcontext ran while main_side was in force, so the new context starts with main's MXCSR
       and control word. */
    CHECK_EQ("running: MXCSR inherited from the creator", get_mxcsr(), main_side.mxcsr);
    CHECK_EQ("running: x87 control word inherited", get_x87cw(), main_side.cw);

    /* The suspended main context's record, field by field. */
    fcontext_t m = t.fctx;
    /* Main suspended inside switch_with_regs, so the saved registers are main_side.regs and the
       resume address is the label after its call. The argument slot holds that call's to and data,
       which lie just above the return address. */
    CHECK_EQ("record: MXCSR", word(m, 0x00), main_side.mxcsr);
    CHECK_EQ("record: x87 control word", word(m, 0x04) & 0xFFFF, main_side.cw);
    CHECK_EQ("record: fiber data", word(m, 0x08), main_side.fiber);
    CHECK_EQ("record: deallocation stack", word(m, 0x0C), main_side.dealloc);
    CHECK_EQ("record: stack limit", word(m, 0x10), main_side.limit);
    CHECK_EQ("record: stack base", word(m, 0x14), main_side.base);
    CHECK_EQ("record: chain head", word(m, 0x18), main_seh);
    CHECK_EQ("record: EDI", word(m, 0x1C), main_side.regs[0]);
    CHECK_EQ("record: ESI", word(m, 0x20), main_side.regs[1]);
    CHECK_EQ("record: EBX", word(m, 0x24), main_side.regs[2]);
    CHECK_EQ("record: EBP", word(m, 0x28), main_side.regs[3]);
    CHECK_EQ("record: resume address", word(m, 0x2C), (uintptr_t)switch_with_regs_resume);
    CHECK_EQ("record: argument slot, first word (to)", word(m, 0x30), own);
    CHECK_EQ("record: argument slot, second word (data)", word(m, 0x34), 0xDA7A0001);

    /* Equals own + 0x38, as checked above. */
    uint32_t own_seh = tib_get(TIB_SEH);
    uint32_t out[4];
    for (uint32_t round = 2; round <= 4; ++round) {
        enter_side(&ctx_side);
        /* In round 2 this sends 0xDA7A0002 and expects 0xDA7A0102. The returned fctx is main's
           newly saved record, which is why t is replaced. */
        transfer_t back = switch_with_regs(t.fctx, (void*)(uintptr_t)(0xDA7A0000 + round), ctx_side.regs, out);
        check_side("context", &ctx_side, out, own_seh);
        CHECK_EQ("context: data from main", back.data, 0xDA7A0100 + round);
        t = back;
    }
    /* The last switch away; this stack is never resumed again. */
    jump_fcontext(t.fctx, (void*)0xDA7A0005);
    /* Main never resumes this context after receiving the last data, so control should never
       return here. */
    abort();
}

/* The chain and main's side are set before make_fcontext so the new record copies them. main_seh
   is read first because every switch back must restore exactly that head. */
static void check_switching(void)
{
    install_chain(3);
    main_seh = tib_get(TIB_SEH);
    switch_stack_top = new_stack_top();
    enter_side(&main_side);
    switch_ctx_handle = make_fcontext(switch_stack_top, STACK_SIZE, switching_fn);

    uint32_t out[4];
    /* Returns when the context first switches back, carrying 0xDA7A0002. */
    transfer_t t = switch_with_regs(switch_ctx_handle, (void*)0xDA7A0001, main_side.regs, out);
    for (uint32_t round = 2; round <= 4; ++round) {
        check_side("main", &main_side, out, main_seh);
        CHECK_EQ("main: data from the context", t.data, 0xDA7A0000 + round);
        /* Each handle a switch returns is the record just saved on the context's own stack. */
        CHECK("main: the context's handle lies on its stack", on_stack(t.fctx, switch_stack_top));
        enter_side(&main_side);
        t = switch_with_regs(t.fctx, (void*)(uintptr_t)(0xDA7A0100 + round), main_side.regs, out);
    }
    check_side("main", &main_side, out, main_seh);
    /* The context's final jump_fcontext delivers 0xDA7A0005 through the last switch_with_regs. */
    CHECK_EQ("main: last data", t.data, 0xDA7A0005);
}

/* ---- ontop_fcontext ---- */

static void* ontop_stack_top;
/* Filled in by ontop_fn, so that the code it returns to can check what it saw. */
static fcontext_t ontop_seen_caller;
static void* ontop_seen_data;
static int ontop_ran_on_target_stack;

/* Runs on the target's stack before the target's pending switch returns, and what it returns
   becomes that switch's result. */
static transfer_t ontop_fn(transfer_t t)
{
    int local;
    ontop_seen_caller = t.fctx;
    ontop_seen_data = t.data;
    ontop_ran_on_target_stack = on_stack(&local, ontop_stack_top);
    CHECK_EQ("on top: TIB stack base is the target's", tib_get(TIB_BASE), (uintptr_t)ontop_stack_top);
    transfer_t r = {t.fctx, (void*)0x0F0F0002};
    return r;
}

static void ontop_target(transfer_t t)
{
    /* Suspend once; main then resumes this pending switch through ontop_fcontext. */
    transfer_t r = jump_fcontext(t.fctx, (void*)0x0F0F0000);
    /* ontop_fn has already run by the time the jump above returns, so its recorded values can be
       checked here. */
    CHECK("on top: the function ran on the target's stack", ontop_ran_on_target_stack);
    CHECK_EQ("on top: the function's argument data", ontop_seen_data, 0x0F0F0001);
    CHECK_EQ("on top: the target's switch returns the function's data", r.data, 0x0F0F0002);
    CHECK_EQ("on top: ... and its fctx", r.fctx, ontop_seen_caller);
    /* Ends the on-top round, so main's ontop_fcontext returns 0x0F0F0003. */
    jump_fcontext(r.fctx, (void*)0x0F0F0003);
    abort();
}

static void ontop_fresh_target(transfer_t t)
{
    /* A fresh target's trampoline hands the function's result to the context function. */
    CHECK_EQ("on top of a fresh context: data", t.data, 0x0F0F0002);
    CHECK_EQ("on top of a fresh context: fctx", t.fctx, ontop_seen_caller);
    CHECK("on top of a fresh context: ran on its stack", ontop_ran_on_target_stack);
    jump_fcontext(t.fctx, (void*)0x0F0F0004);
    abort();
}

/* The first case resumes a suspended target and the second a target never entered. The flag is
   cleared before each ontop_fcontext, so a stale 1 cannot pass. */
static void check_ontop(void)
{
    ontop_stack_top = new_stack_top();
    fcontext_t c = make_fcontext(ontop_stack_top, STACK_SIZE, ontop_target);
    /* Runs ontop_target up to its first jump, which returns 0x0F0F0000. */
    transfer_t t = jump_fcontext(c, NULL);
    CHECK_EQ("on top: target suspended", t.data, 0x0F0F0000);
    ontop_ran_on_target_stack = 0;
    t = ontop_fcontext(t.fctx, (void*)0x0F0F0001, ontop_fn);
    CHECK_EQ("on top: back from the target", t.data, 0x0F0F0003);
    /* ontop_fn ran on the target's stack, yet the handle it received is main's record on main's
       stack. */
    CHECK("on top: the function saw the caller's handle on the caller's stack",
          !on_stack(ontop_seen_caller, ontop_stack_top) && ontop_seen_caller != NULL);

    /* A new stack is needed because the first target stays suspended on the old one. */
    ontop_stack_top = new_stack_top();
    ontop_ran_on_target_stack = 0;
    c = make_fcontext(ontop_stack_top, STACK_SIZE, ontop_fresh_target);
    t = ontop_fcontext(c, (void*)0x0F0F0001, ontop_fn);
    CHECK_EQ("on top of a fresh context: back", t.data, 0x0F0F0004);
}

/* ---- the C++ names ---- */

static void cxx_names_fn(transfer_t t)
{
    /* Echoes every incoming data value plus one and never returns. */
    for (;;)
        t = _ZN5velto7context6detail13jump_fcontextEPvS2_(t.fctx, (void*)((uintptr_t)t.data + 1));
}

static transfer_t add_ten(transfer_t t)
{
    transfer_t r = {t.fctx, (void*)((uintptr_t)t.data + 10)};
    return r;
}

static void check_cxx_names(void)
{
    fcontext_t c = _ZN5velto7context6detail13make_fcontextEPvjPFvNS1_10transfer_tEE(new_stack_top(), STACK_SIZE,
                                                                                    cxx_names_fn);
    /* Sends 1, and the context answers 2. */
    transfer_t t = _ZN5velto7context6detail13jump_fcontextEPvS2_(c, (void*)1);
    CHECK_EQ("C++ names: jump there and back", t.data, 2);
    /* add_ten runs on the context's stack and turns 5 into 15, which the context's pending jump
       returns; the loop then answers 16. */
    t = _ZN5velto7context6detail14ontop_fcontextEPvS2_PFNS1_10transfer_tES3_E(t.fctx, (void*)5, add_ten);
    CHECK_EQ("C++ names: on top there and back", t.data, 16);
}

/* ---- the finish stub ---- */

static void returning_fn(transfer_t t)
{
    (void)t;
}

static void exit_handler(void)
{
    _exit(7); /* exit handlers must not run */
}

/* Runs the test in a forked child so that the process end caused by the finish stub does not end
   the harness. The child must exit with code 0: code 7 would mean atexit handlers ran, and 42 that
   jump_fcontext returned. */
static void check_finish(void)
{
    /* Flushed before fork so no buffered output is printed twice. */
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        atexit(exit_handler);
        fcontext_t c = make_fcontext(new_stack_top(), STACK_SIZE, returning_fn);
        jump_fcontext(c, NULL);
        _exit(42);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    CHECK("a returning context function ends the process normally", WIFEXITED(status));
    /* 0x100 + status can never be 0, so a child that did not exit normally also fails this check. */
    CHECK_EQ("... with exit code 0", WIFEXITED(status) ? WEXITSTATUS(status) : 0x100 + status, 0);
}

int main(void)
{
    /* Unbuffered output keeps the FAIL lines in order and loses none if a check aborts. */
    setvbuf(stdout, NULL, _IONBF, 0);
    /* Must precede every check, since the routines read and write the thread block through %fs. */
    point_fs_at(tib, sizeof tib);
    check_make_layout();
    check_switching();
    check_ontop();
    check_cxx_names();
    check_finish();
    printf("%s: %d checks, %d failed\n", failures ? "FAIL" : "ok", checks, failures);
    return failures ? 1 : 0;
}
