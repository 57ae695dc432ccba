// The compiled coroutine context: the main/coroutine jump sequence and the entry protocol.
#include <velto/coroutine/detail/coroutine_context.hpp>
#include <velto/coroutine/protected_stack_allocator.hpp>

#include <gtest/gtest.h>

namespace {

using velto::context::detail::transfer_t;
using velto::coroutines::protected_stack_allocator;
using velto::coroutines::stack_context;
using velto::coroutines::detail::coroutine_context;
using velto::coroutines::detail::preallocated;

struct jump_sequence {
    coroutine_context main;
    coroutine_context coro;
    void* entry_record_from = nullptr; // who the first transfer_t's record named
    void* entry_pointer = nullptr;     // the pointer that came with it
    void* from_second_jump = nullptr;
};
jump_sequence* seq = nullptr;

int q_value, r_value, s_value;

void coroutine_fn(transfer_t t)
{
    auto* record = static_cast<coroutine_context::data_t*>(t.data);
    seq->entry_record_from = record->from;
    seq->entry_pointer = coroutine_context::enter(t);
    seq->from_second_jump = seq->coro.jump(seq->main, &q_value);
    seq->coro.jump(seq->main, &s_value);
}

// The same exchange between partners, which resume only each other: no records travel.
struct partner_sequence {
    coroutine_context main;
    coroutine_context coro;
    void* entry_pointer = nullptr;
    void* from_second_jump = nullptr;
};
partner_sequence* partners = nullptr;

void partner_fn(transfer_t t)
{
    partners->entry_pointer = coroutine_context::enter_partner(partners->main, t);
    partners->from_second_jump = partners->coro.jump_partner(partners->main, &q_value);
    partners->coro.jump_partner(partners->main, &s_value);
}

class coroutine_context_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        s = alloc.allocate();
        stack = preallocated(static_cast<char*>(s.sp) - 64, s.size - 64, s);
    }
    void TearDown() override { alloc.deallocate(s); }

    protected_stack_allocator alloc{};
    stack_context s;
    preallocated stack;
};

TEST_F(coroutine_context_test, main_and_coroutine_exchange_pointers_through_jump)
{
    jump_sequence j;
    seq = &j;
    j.coro = coroutine_context(coroutine_fn, stack);
    int p_value = 0;

    // M.jump(C, p) enters f with M's jump record holding p.
    void* back = j.main.jump(j.coro, &p_value);
    EXPECT_EQ(j.entry_record_from, &j.main);
    EXPECT_EQ(j.entry_pointer, &p_value);
    // C.jump(M, q) returns q from M's jump ...
    EXPECT_EQ(back, &q_value);
    // ... and M.jump(C, r) returns r from C's jump.
    back = j.main.jump(j.coro, &r_value);
    EXPECT_EQ(j.from_second_jump, &r_value);
    EXPECT_EQ(back, &s_value);
}

TEST_F(coroutine_context_test, partners_exchange_pointers_through_jump_partner)
{
    partner_sequence p;
    partners = &p;
    p.coro = coroutine_context(partner_fn, stack);
    int p_value = 0;

    // M.jump_partner(C, p) enters f with p; C's jump_partner(M, q) returns q from M's ...
    EXPECT_EQ(p.main.jump_partner(p.coro, &p_value), &q_value);
    EXPECT_EQ(p.entry_pointer, &p_value);
    // ... and M's second jump_partner resumes C where it suspended, which gets r.
    EXPECT_EQ(p.main.jump_partner(p.coro, &r_value), &s_value);
    EXPECT_EQ(p.from_second_jump, &r_value);
}

TEST_F(coroutine_context_test, stack_ctx_is_the_allocation_given_and_copies_share_the_handle)
{
    jump_sequence j;
    seq = &j;
    j.coro = coroutine_context(coroutine_fn, stack);
    EXPECT_EQ(j.coro.stack_ctx().sp, s.sp);
    EXPECT_EQ(j.coro.stack_ctx().size, s.size);

    // A copy resumed in place of the original starts the same fresh context.
    coroutine_context copy(j.coro);
    coroutine_context assigned;
    assigned = copy;
    EXPECT_EQ(&(assigned = assigned), &assigned);
    int p_value = 0;
    EXPECT_EQ(j.main.jump(assigned, &p_value), &q_value);
    EXPECT_EQ(j.entry_pointer, &p_value);
    EXPECT_EQ(j.main.jump(j.coro, &r_value), &s_value) << "the coroutine refreshed the handle of j.coro";
    EXPECT_EQ(j.coro.stack_ctx().sp, s.sp) << "no jump changes the stack description";
    EXPECT_EQ(assigned.stack_ctx().size, s.size);
}

TEST(coroutine_preallocated, construction_and_assignment_copy_every_field)
{
    preallocated zero;
    EXPECT_EQ(zero.sp, nullptr);
    EXPECT_EQ(zero.size, 0u);
    EXPECT_EQ(zero.sctx.sp, nullptr);
    EXPECT_EQ(zero.sctx.size, 0u);

    stack_context sctx;
    sctx.size = 8192;
    sctx.sp = &sctx;
    preallocated p(&zero, 4096, sctx);
    EXPECT_EQ(p.sp, &zero);
    EXPECT_EQ(p.size, 4096u);
    EXPECT_EQ(p.sctx.sp, &sctx);
    EXPECT_EQ(p.sctx.size, 8192u);

    preallocated a, b;
    EXPECT_EQ(&(a = p), &a);
    EXPECT_EQ(&(b = std::move(p)), &b);
    for (const preallocated* x : {&a, &b}) {
        EXPECT_EQ(x->sp, &zero);
        EXPECT_EQ(x->size, 4096u);
        EXPECT_EQ(x->sctx.sp, &sctx);
        EXPECT_EQ(x->sctx.size, 8192u);
    }
}

} // namespace
