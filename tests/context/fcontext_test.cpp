// The switch routines, through both of their exports: the plain C names and the functions of
// velto::context::detail. The record layouts differ per architecture (fcontext_i386.h and
// fcontext_x86_64.h beside the routines); the behaviour checked is the same.
#include "switch_with_registers.hpp"
#include "test_stack.hpp"
#include <tests/support/fp_control.hpp>

#include <velto/context/detail/fcontext_plain.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>

namespace {

using velto::context::detail::fcontext_t;
using velto::context::detail::transfer_t;
using velto::test::callee_saved;
using velto::test::read_mxcsr;
using velto::test::set_x87_control_word;
using velto::test::test_stack;
using velto::test::write_mxcsr;
using velto::test::x87_control_word;

// One export set of the three switch routines; each test runs once per table, so both name sets
// face the same checks.
struct api {
    const char* name;
    fcontext_t (*make)(void*, std::size_t, void (*)(transfer_t));
    transfer_t (*jump)(fcontext_t, void*);
    transfer_t (*ontop)(fcontext_t, void*, transfer_t (*)(transfer_t));
};

const api plain_api{"plain", &::make_fcontext, &::jump_fcontext, &::ontop_fcontext};
const api namespaced_api{"namespaced", &velto::context::detail::make_fcontext,
                         &velto::context::detail::jump_fcontext, &velto::context::detail::ontop_fcontext};

// Context functions are plain functions; they find the routines of the running test here.
const api* routines = nullptr;

class fcontext : public ::testing::TestWithParam<const api*> {
protected:
    // Context functions are captureless plain functions, so they reach the table through the
    // global routines, set here before every test body.
    void SetUp() override { routines = GetParam(); }

    // make passes the stack's top and full size, so the context may use the whole test stack.
    static fcontext_t make(const test_stack& s, void (*fn)(transfer_t))
    {
        return routines->make(s.top(), s.size(), fn);
    }
    static transfer_t jump(fcontext_t to, void* data) { return routines->jump(to, data); }
    static transfer_t ontop(fcontext_t to, void* data, transfer_t (*fn)(transfer_t))
    {
        return routines->ontop(to, data, fn);
    }
};

// Words of the running thread's environment block.
#if defined(_WIN64)
constexpr std::uintptr_t teb_exception_list = 0x00, teb_stack_base = 0x08, teb_stack_limit = 0x10,
                         teb_fiber_data = 0x20, teb_deallocation_stack = 0x1478;
#else
constexpr std::uintptr_t teb_exception_list = 0x00, teb_stack_base = 0x04, teb_stack_limit = 0x08,
                         teb_fiber_data = 0x10, teb_deallocation_stack = 0xE0C;
#endif

// Reads one pointer-sized word of the current thread's environment block through the gs (x64) or
// fs (x86) segment at the given offset.
void* teb_word(std::uintptr_t offset)
{
    void* v;
#if defined(_WIN64)
    asm volatile("movq %%gs:(%1), %0" : "=r"(v) : "r"(offset));
#else
    asm volatile("movl %%fs:(%1), %0" : "=r"(v) : "r"(offset));
#endif
    return v;
}

std::uintptr_t addr(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

void* as_ptr(std::uintptr_t v)
{
    return reinterpret_cast<void*>(v);
}

// ---- the record of a fresh context ----

void never_run(transfer_t)
{
    // The layout test only builds fresh contexts and never resumes them; abort exposes any run.
    std::abort();
}

// Where make_fcontext puts a fresh record below `top`, and the offsets of its words.
#if defined(_WIN64)
std::uintptr_t fresh_handle(std::uintptr_t top)
{
    // Aligns top down to 16 and reserves 0x150 bytes: top 0x10008 gives 0x10000 - 0x150 = 0xFEB0.
    return (top & ~std::uintptr_t(15)) - 0x150;
}
constexpr unsigned rec_mxcsr = 0xA0, rec_fiber = 0xA8, rec_deallocation = 0xB0, rec_limit = 0xB8,
                   rec_base = 0xC0, rec_function = 0x100;
#else
std::uintptr_t fresh_handle(std::uintptr_t top)
{
    // Steps 8 below top, aligns down to 16 and reserves 0x40: top 0x1000C gives 0x10004, rounded
    // down to 0x10000, minus 0x40 = 0xFFC0.
    return ((top - 8) & ~std::uintptr_t(15)) - 0x40;
}
constexpr unsigned rec_mxcsr = 0x00, rec_fiber = 0x08, rec_deallocation = 0x0C, rec_limit = 0x10,
                   rec_base = 0x14, rec_function = 0x24;

// The handler of the last record of the calling thread's exception chain.
std::uintptr_t final_handler()
{
    // Each registration record holds the next record at [0] and its handler at [1]; the walk stops
    // at the record whose next word is all ones.
    auto* record = static_cast<std::uintptr_t*>(teb_word(teb_exception_list));
    while (record[0] != ~std::uintptr_t(0))
        record = reinterpret_cast<std::uintptr_t*>(record[0]);
    return record[1];
}
#endif

TEST_P(fcontext, make_builds_the_documented_record_below_the_top)
{
    test_stack s(64 * 1024);
    // Tops at every alignment check that make rounds each misaligned top the same way fresh_handle
    // does.
    const std::size_t above_aligned_top[] = {0, 8, 12, 15}; // bytes between a 16-aligned address and the top
    for (std::size_t above : above_aligned_top) {
        // Starting 16 below the stack top keeps every tried top, up to 15 bytes higher, inside the
        // test stack.
        auto top = addr(s.top()) - 16 + above;
        // A size of 0x8000, so the limit and deallocation words must both equal top - 0x8000.
        auto h = addr(routines->make(as_ptr(top), 0x8000, never_run));
        EXPECT_EQ(h, fresh_handle(top)) << above;
        auto word = [h](unsigned offset) { return *reinterpret_cast<std::uintptr_t*>(h + offset); };
        EXPECT_EQ(word(rec_fiber), 0u) << "fiber data";
        EXPECT_EQ(word(rec_deallocation), top - 0x8000) << "deallocation stack";
        EXPECT_EQ(word(rec_limit), top - 0x8000) << "stack limit";
        EXPECT_EQ(word(rec_base), top) << "stack base";
        EXPECT_EQ(word(rec_function), addr(reinterpret_cast<void*>(&never_run))) << "context function";
        // The MXCSR slot is 32 bits wide, so only those bytes are compared with the creator's
        // current value.
        EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(h + rec_mxcsr), read_mxcsr()) << "MXCSR";
#if defined(_WIN64)
        EXPECT_EQ(word(0xC8), ~std::uintptr_t(0)) << "empty exception list";
        EXPECT_EQ(word(0x110), h + 0x140) << "where the first transfer_t goes";
#else
        EXPECT_EQ(word(0x18), h + 0x38) << "exception-chain head: the record's own registration";
        EXPECT_EQ(word(0x38), ~std::uintptr_t(0)) << "registration: end of chain";
        EXPECT_EQ(word(0x3C), final_handler()) << "registration: the creator's final handler";
#endif
    }
}

// ---- data across switches ----

struct ping_state {
    fcontext_t first_fctx;
    void* first_data;
    bool aligned;
};
// Global, because the context function gets only a transfer_t; ping_fn records here what its first
// resume delivered.
ping_state ping;

void ping_fn(transfer_t t)
{
    ping.first_fctx = t.fctx;
    ping.first_data = t.data;
#if defined(_WIN64)
    // The x64 convention wants the stack pointer 16-aligned before each call; a misaligned start
    // shows in the address of an aligned local.
    alignas(16) char probe[16];
    ping.aligned = addr(probe) % 16 == 0;
#else
    // 32-bit: the argument slot itself is 16-aligned (code realigns for aligned locals anyway).
    ping.aligned = addr(&t) % 16 == 0;
#endif
    // Doubles every value and jumps back; the endless loop keeps ping_fn from ever returning,
    // which would end the process.
    for (;;) {
        auto n = reinterpret_cast<std::uintptr_t>(t.data);
        t = routines->jump(t.fctx, as_ptr(n * 2));
    }
}

TEST_P(fcontext, first_resume_passes_the_resumers_handle_and_data_then_values_go_back_and_forth)
{
    test_stack s;
    fcontext_t c = make(s, ping_fn);
    // The first resume delivers 21, and ping_fn answers with 21 * 2 = 42.
    transfer_t t = jump(c, as_ptr(21));
    EXPECT_EQ(ping.first_data, as_ptr(21));
    EXPECT_FALSE(s.contains(ping.first_fctx)) << "the resumer's handle lies on the resumer's stack";
    EXPECT_NE(ping.first_fctx, nullptr);
    EXPECT_TRUE(ping.aligned);
    EXPECT_EQ(t.data, as_ptr(42));
    EXPECT_TRUE(s.contains(t.fctx)) << "the context's handle lies on its own stack";
    // Ten thousand round trips, each through the handle the previous jump returned, each answered
    // with twice the value sent.
    for (std::uintptr_t i = 1; i <= 10000; ++i) {
        t = jump(t.fctx, as_ptr(i));
        ASSERT_EQ(t.data, as_ptr(2 * i));
    }
}

// ---- registers and floating-point control ----

callee_saved pattern(std::uint64_t seed)
{
    callee_saved r{};
    // General registers get seed times 0x0101010101010101 plus their index, so the two seeds used,
    // 0xC0 and 0x3A, differ in every slot and a swap between contexts shows.
    for (std::size_t i = 0; i < std::size(r.gpr); ++i)
        r.gpr[i] = static_cast<std::remove_reference_t<decltype(r.gpr[0])>>(seed * 0x0101010101010101ull + i);
#if defined(_WIN64)
    // On x64, ten XMM registers also get two 64-bit halves each, built from the complemented seed
    // and the shifted seed.
    for (int i = 0; i < 10; ++i) {
        r.xmm[i][0] = ~seed * 0x0001000100010001ull + i;
        r.xmm[i][1] = seed << 32 | (0x100u + i);
    }
#endif
    return r;
}

bool same(const callee_saved& a, const callee_saved& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Round toward +infinity in both units; the defaults round to nearest.
constexpr unsigned mxcsr_up = 0x5F80;
constexpr std::uint16_t x87_up = 0x0B7F;

// Shared with registers_fn: rounds is how many helper switches it makes, and the flags are its
// findings, read after the last switch.
struct registers_state {
    int rounds;
    bool regs_kept;
    bool fp_inherited;
    bool fp_kept;
};
registers_state regs_state;

void registers_fn(transfer_t t)
{
    // Checked before this context changes anything, against the values the test set just before
    // make.
    regs_state.fp_inherited = read_mxcsr() == 0x1F80 && x87_control_word() == 0x037F;
    const callee_saved mine = pattern(0xC0);
    // Round-up settings, unlike the creator's, so a switch that leaked either unit's state would
    // show on one side.
    write_mxcsr(mxcsr_up);
    set_x87_control_word(x87_up);
    callee_saved seen{};
    bool regs_ok = true, fp_ok = true;
    for (int i = 0; i < regs_state.rounds; ++i) {
        // Each round hands mine and seen to the helper around a jump, then compares what came back
        // with mine and checks that both rounding settings survived.
        t = velto::test::velto_test_switch_with_registers(t.fctx, nullptr, &mine, &seen, routines->jump);
        regs_ok = regs_ok && same(seen, mine);
        fp_ok = fp_ok && read_mxcsr() == mxcsr_up && x87_control_word() == x87_up;
    }
    regs_state.regs_kept = regs_ok;
    regs_state.fp_kept = fp_ok;
    // A plain jump answers the test's last helper switch; returning instead would end the process.
    routines->jump(t.fctx, nullptr);
}

TEST_P(fcontext, each_context_keeps_its_callee_saved_registers_mxcsr_and_x87_control_word)
{
    const unsigned old_mxcsr = read_mxcsr();
    const std::uint16_t old_cw = x87_control_word();
    // Known starting values for the fresh context to inherit; only EXPECT checks sit before the
    // restore at the end, so the restore always runs.
    write_mxcsr(0x1F80);
    set_x87_control_word(0x037F);

    test_stack s;
    regs_state = {5, false, false, false};
    fcontext_t c = make(s, registers_fn);
    const callee_saved mine = pattern(0x3A);
    callee_saved seen{};
    // Six switches from this side: this one starts the context, and each loop round answers one of
    // its five.
    transfer_t t = velto::test::velto_test_switch_with_registers(c, nullptr, &mine, &seen, routines->jump);
    for (int i = 0; i < regs_state.rounds; ++i) {
        EXPECT_TRUE(same(seen, mine)) << "round " << i;
        EXPECT_EQ(read_mxcsr(), 0x1F80u) << "round " << i;
        EXPECT_EQ(x87_control_word(), 0x037F) << "round " << i;
        t = velto::test::velto_test_switch_with_registers(t.fctx, nullptr, &mine, &seen, routines->jump);
    }
    EXPECT_TRUE(same(seen, mine));
    EXPECT_TRUE(regs_state.fp_inherited) << "a fresh context starts with its creator's settings";
    EXPECT_TRUE(regs_state.regs_kept);
    EXPECT_TRUE(regs_state.fp_kept);

    write_mxcsr(old_mxcsr);
    set_x87_control_word(old_cw);
}

// ---- ontop_fcontext ----

struct ontop_state {
    const test_stack* target_stack;
    fcontext_t seen_fctx;
    void* seen_data;
    bool ran_on_target_stack;
    transfer_t target_got;
};
ontop_state on;

// Runs on the target's stack before the target resumes; its result becomes what the target's
// suspended jump returns.
transfer_t ontop_fn(transfer_t t)
{
    int local = 0;
    on.seen_fctx = t.fctx;
    on.seen_data = t.data;
    on.ran_on_target_stack = on.target_stack->contains(&local);
    // Passes the caller's handle on unchanged, so the target can jump back to the test.
    return {t.fctx, as_ptr(0x0F2)};
}

void ontop_target(transfer_t t)
{
    t = routines->jump(t.fctx, as_ptr(0x0F0)); // suspend; resumed through ontop_fcontext
    on.target_got = t;
    // Jumps back through the handle ontop_fn passed on, which is the test's own.
    routines->jump(t.fctx, as_ptr(0x0F3));
}

void ontop_fresh_target(transfer_t t)
{
    on.target_got = t;
    routines->jump(t.fctx, as_ptr(0x0F4));
}

TEST_P(fcontext, ontop_runs_the_function_on_the_targets_stack_and_the_target_receives_its_result)
{
    test_stack s;
    on = {&s, nullptr, nullptr, false, {}};
    // Starts the target, which suspends at once with 0x0F0.
    transfer_t t = jump(make(s, ontop_target), nullptr);
    ASSERT_EQ(t.data, as_ptr(0x0F0));
    t = ontop(t.fctx, as_ptr(0x0F1), ontop_fn);
    EXPECT_EQ(t.data, as_ptr(0x0F3));
    EXPECT_TRUE(on.ran_on_target_stack);
    EXPECT_EQ(on.seen_data, as_ptr(0x0F1));
    EXPECT_FALSE(s.contains(on.seen_fctx)) << "the function's fctx is the caller's handle";
    EXPECT_EQ(on.target_got.fctx, on.seen_fctx);
    EXPECT_EQ(on.target_got.data, as_ptr(0x0F2));
}

TEST_P(fcontext, ontop_on_a_fresh_context_hands_the_functions_result_to_the_context_function)
{
    test_stack s;
    on = {&s, nullptr, nullptr, false, {}};
    // No plain jump first: the first resume itself goes through ontop, so ontop_fn's result
    // becomes the context function's argument.
    transfer_t t = ontop(make(s, ontop_fresh_target), as_ptr(0x0F1), ontop_fn);
    EXPECT_EQ(t.data, as_ptr(0x0F4));
    EXPECT_TRUE(on.ran_on_target_stack);
    EXPECT_EQ(on.target_got.fctx, on.seen_fctx);
    EXPECT_EQ(on.target_got.data, as_ptr(0x0F2));
}

// ---- threads ----

struct thread_state {
    DWORD first_thread;
    DWORD second_thread;
    bool teb_on_second;
};
thread_state threads;

// Resumed once from each of two threads; the second resume must also set the new thread's TEB
// stack words.
void migrating_fn(transfer_t t)
{
    threads.first_thread = GetCurrentThreadId();
    t = routines->jump(t.fctx, nullptr);
    threads.second_thread = GetCurrentThreadId();
    auto* s = static_cast<const test_stack*>(t.data);
    threads.teb_on_second = teb_word(teb_stack_base) == s->top() && teb_word(teb_stack_limit) == s->bottom();
    routines->jump(t.fctx, nullptr);
}

TEST_P(fcontext, a_context_suspended_on_one_thread_resumes_on_another)
{
    test_stack s;
    threads = {};
    fcontext_t c = make(s, migrating_fn);
    DWORD first = 0, second = 0;
    std::thread([&] {
        first = GetCurrentThreadId();
        // Keeps the handle of the suspended context; the second thread has to resume that handle
        // and not the fresh one.
        c = jump(c, nullptr).fctx;
    }).join();
    std::thread([&] {
        second = GetCurrentThreadId();
        // Passes the stack so the context can compare the TEB with its bounds.
        jump(c, const_cast<test_stack*>(&s));
    }).join();
    EXPECT_EQ(threads.first_thread, first);
    EXPECT_EQ(threads.second_thread, second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(threads.teb_on_second);
}

// ---- the thread environment block ----

struct teb_view {
    void* base;
    void* limit;
    void* deallocation;
    void* fiber_data;
    void* exception_list;
    ULONG_PTR low, high; // GetCurrentThreadStackLimits
};

teb_view read_teb()
{
    // Read on the running stack, so inside a context these words show what the switch installed.
    teb_view v{teb_word(teb_stack_base), teb_word(teb_stack_limit), teb_word(teb_deallocation_stack),
               teb_word(teb_fiber_data), teb_word(teb_exception_list), 0, 0};
    // The platform's own view of the stack bounds, checked against the test stack as a second
    // source.
    GetCurrentThreadStackLimits(&v.low, &v.high);
    return v;
}

teb_view inside;
std::string caught_inside;

[[noreturn]] void throw_from_depth(int depth)
{
    if (depth == 0)
        throw std::runtime_error("thrown inside the context");
    throw_from_depth(depth - 1);
}

void teb_fn(transfer_t t)
{
    inside = read_teb();
    try {
        // Five nested frames, so unwinding walks frames on the context's stack before reaching the
        // catch.
        throw_from_depth(5);
    } catch (const std::runtime_error& e) {
        caught_inside = e.what();
    }
    routines->jump(t.fctx, nullptr);
}

TEST_P(fcontext, while_a_context_runs_the_teb_describes_its_stack_and_exceptions_work_inside_it)
{
    test_stack s;
    const teb_view before = read_teb();
    caught_inside.clear();
    // teb_fn records, throws, catches and jumps back, leaving the context suspended.
    jump(make(s, teb_fn), nullptr);
    EXPECT_EQ(inside.base, s.top());
    EXPECT_EQ(inside.limit, s.bottom());
    // make was given the whole stack, so the deallocation word and the limit both equal its
    // bottom.
    EXPECT_EQ(inside.deallocation, s.bottom());
    EXPECT_EQ(inside.low, addr(s.bottom()));
    EXPECT_EQ(inside.high, addr(s.top()));
    EXPECT_EQ(inside.fiber_data, nullptr);
#if defined(_WIN64)
    EXPECT_EQ(inside.exception_list, as_ptr(~std::uintptr_t(0))) << "a fresh context's list starts empty";
#else
    // A one-record chain on the context's own stack, ending in the creator's final handler.
    auto* record = static_cast<std::uintptr_t*>(inside.exception_list);
    EXPECT_TRUE(s.contains(record));
    EXPECT_EQ(record[0], ~std::uintptr_t(0));
    EXPECT_EQ(record[1], final_handler());
#endif
    EXPECT_EQ(caught_inside, "thrown inside the context");

    // Back on the test's stack, every TEB word read before must be restored.
    const teb_view after = read_teb();
    EXPECT_EQ(after.base, before.base);
    EXPECT_EQ(after.limit, before.limit);
    EXPECT_EQ(after.deallocation, before.deallocation);
    EXPECT_EQ(after.fiber_data, before.fiber_data);
    EXPECT_EQ(after.exception_list, before.exception_list);
}

// ---- a context function that returns ----

void returning_fn(transfer_t) {}

TEST_P(fcontext, a_context_function_that_returns_ends_the_process_with_code_0_without_exit_handlers)
{
    // Exit code 0 despite an atexit handler that would exit with 7 shows the process ended without
    // exit handlers; _Exit(42) catches a jump that returns.
    EXPECT_EXIT(
        {
            std::atexit([] { std::_Exit(7); });
            test_stack s;
            jump(make(s, returning_fn), nullptr);
            std::_Exit(42);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- an exception leaving a context function ----

void throwing_fn(transfer_t)
{
    throw std::runtime_error("left the context function");
}

// The terminate handler exits with 9; 42 would mean the exception came back out of the jump.
TEST_P(fcontext, an_exception_leaving_a_context_function_calls_terminate)
{
    // As for an exception leaving a thread's function: the terminate handler runs.
    EXPECT_EXIT(
        {
            std::set_terminate([] { std::_Exit(9); });
            test_stack s;
            jump(make(s, throwing_fn), nullptr);
            std::_Exit(42);
        },
        ::testing::ExitedWithCode(9), "");
}

#if defined(_WIN64)
// The bottom frame of an x86_64 context answers as a thread's start does. (A 32-bit context's chain
// ends in its creator's final handler instead, by the record's design.)
void faulting_fn(transfer_t)
{
    *static_cast<volatile int*>(nullptr) = 1;
}

TEST_P(fcontext, a_fault_nothing_handles_in_a_context_reaches_the_unhandled_exception_filter)
{
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter([](EXCEPTION_POINTERS* p) -> LONG {
                // 11 only for an access violation, 12 for any other code; 42 after the jump would
                // mean control came back.
                std::_Exit(p->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION ? 11 : 12);
            });
            test_stack s;
            jump(make(s, faulting_fn), nullptr);
            std::_Exit(42);
        },
        ::testing::ExitedWithCode(11), "");
}
#endif

// Names each instantiation after its table, plain or namespaced.
INSTANTIATE_TEST_SUITE_P(exports, fcontext, ::testing::Values(&plain_api, &namespaced_api),
                         [](const ::testing::TestParamInfo<const api*>& info) { return info.param->name; });

} // namespace
