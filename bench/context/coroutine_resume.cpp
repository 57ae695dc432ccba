// A generator's resume against the bare switch it is built on: one resume is a round trip (into the
// coroutine and back), as is one jump_fcontext to a bouncing context and back.
#include <bench/harness.hpp>

#include <velto/context/detail/fcontext.hpp>
#include <velto/coroutine/asymmetric_coroutine.hpp>

#include <memory>

namespace {

using velto::context::detail::fcontext_t;
using velto::context::detail::jump_fcontext;
using velto::context::detail::make_fcontext;
using velto::context::detail::transfer_t;
using ints = velto::coroutines::asymmetric_coroutine<int>;

void bouncing_context(transfer_t t)
{
    for (;;)
        t = jump_fcontext(t.fctx, t.data);
}

} // namespace

int main()
{
    const std::size_t size = 64 * 1024;
    std::unique_ptr<char[]> stack(new char[size]);
    fcontext_t ctx = jump_fcontext(make_fcontext(stack.get() + size, size, bouncing_context), nullptr).fctx;

    ints::pull_type generator([](ints::push_type& yield) {
        for (int i = 0;; ++i)
            yield(i);
    });
    ints::push_type consumer([](ints::pull_type& in) {
        for (;;) {
            bench::keep(in.get());
            in();
        }
    });
    int n = 0;

    bench::table("Coroutine resume, round trip (into the coroutine and back)")
        .add("jump_fcontext to a context and back", [&] { ctx = jump_fcontext(ctx, nullptr).fctx; })
        .add("pull_type: resume a generator, take its value", [&] {
            generator();
            bench::keep(generator.get());
        })
        .add("push_type: hand a value to a consumer", [&] { consumer(++n); })
        .print();
    return 0;
}
