// A generator's resume against the bare switch it is built on: one resume is a round trip (into the
// coroutine and back), as is one jump_fcontext to a bouncing context and back.
//
// A switch stores the registers of the side it leaves and loads those of the side it resumes. When
// the two saved records lie at the same place modulo 4 KiB, the loads wait for the stores (measured:
// a resume then takes twice as long), so a single placement of the stacks measures luck. Before each
// batch, every row moves the stack of the context it switches to by a step that walks through the
// 4 KiB window, and the medians compare typical placements.

// Measured as a release build compiles the coroutine headers: without their debug assertions.
#ifndef NDEBUG
#define NDEBUG
#endif

#include <bench/harness.hpp>

#include <velto/context/detail/fcontext.hpp>
#include <velto/coroutine/asymmetric_coroutine.hpp>

#include <cstddef>
#include <memory>

namespace {

using velto::context::detail::fcontext_t;
using velto::context::detail::jump_fcontext;
using velto::context::detail::make_fcontext;
using velto::context::detail::transfer_t;
using velto::coroutines::protected_stack_allocator;
using velto::coroutines::stack_context;
using ints = velto::coroutines::asymmetric_coroutine<int>;

// A multiple of 16 (the stacks' alignment) that reaches every part of the window in 21 rounds.
constexpr std::size_t placement_step = 208;
constexpr std::size_t window = 4096;

// Protected stacks whose top lies `shift` bytes below the allocation's.
struct shifted_stack_allocator {
    std::size_t shift;

    stack_context allocate()
    {
        stack_context s = protected_stack_allocator().allocate();
        s.sp = static_cast<char*>(s.sp) - shift;
        s.size -= shift;
        return s;
    }

    void deallocate(stack_context& s) noexcept
    {
        s.sp = static_cast<char*>(s.sp) + shift;
        s.size += shift;
        protected_stack_allocator().deallocate(s);
    }
};

void bouncing_context(transfer_t t)
{
    for (;;)
        t = jump_fcontext(t.fctx, t.data);
}

void generate(ints::push_type& yield)
{
    for (int i = 0;; ++i)
        yield(i);
}

void consume(ints::pull_type& in)
{
    for (;;) {
        bench::keep(in.get());
        in();
    }
}

} // namespace

int main()
{
    const std::size_t size = 64 * 1024;
    std::unique_ptr<char[]> stack(new char[size]);
    std::size_t bare_shift = 0;
    fcontext_t ctx = nullptr;
    // The bouncing context is started afresh at its new place; the old one is never resumed again.
    const auto place_bare = [&] {
        bare_shift = (bare_shift + placement_step) % window;
        char* top = stack.get() + size - bare_shift;
        ctx = jump_fcontext(make_fcontext(top, size - bare_shift, bouncing_context), nullptr).fctx;
    };

    std::size_t generator_shift = 0;
    ints::pull_type generator(generate, shifted_stack_allocator{generator_shift});
    const auto place_generator = [&] {
        generator_shift = (generator_shift + placement_step) % window;
        generator = ints::pull_type(generate, shifted_stack_allocator{generator_shift});
    };

    std::size_t consumer_shift = 0;
    ints::push_type consumer(consume, shifted_stack_allocator{consumer_shift});
    const auto place_consumer = [&] {
        consumer_shift = (consumer_shift + placement_step) % window;
        consumer = ints::push_type(consume, shifted_stack_allocator{consumer_shift});
    };
    int n = 0;

    bench::table("Coroutine resume, round trip (into the coroutine and back)")
        .add("jump_fcontext to a context and back", [&] { ctx = jump_fcontext(ctx, nullptr).fctx; }, place_bare)
        .add("pull_type: resume a generator, take its value",
             [&] {
                 generator();
                 bench::keep(generator.get());
             },
             place_generator)
        .add("push_type: hand a value to a consumer", [&] { consumer(++n); }, place_consumer)
        .print();
    return 0;
}
