// A context switch against the platform's own: SwitchToFiber between two fibers. Each operation is a
// round trip (there and back, two switches), so one switch costs half of a row; the ratios hold for
// both.
#include <bench/harness.hpp>

#include <velto/context/detail/fcontext.hpp>
#include <velto/context/stack_traits.hpp>

#include <windows.h>

#include <cstdio>
#include <memory>

namespace {

using velto::context::detail::fcontext_t;
using velto::context::detail::jump_fcontext;
using velto::context::detail::make_fcontext;
using velto::context::detail::ontop_fcontext;
using velto::context::detail::transfer_t;

LPVOID main_fiber;

void WINAPI bouncing_fiber(LPVOID)
{
    for (;;)
        SwitchToFiber(main_fiber);
}

void bouncing_context(transfer_t t)
{
    for (;;)
        t = jump_fcontext(t.fctx, nullptr);
}

transfer_t identity(transfer_t t)
{
    return t;
}

} // namespace

int main()
{
    main_fiber = ConvertThreadToFiber(nullptr);
    LPVOID fiber = CreateFiber(0, bouncing_fiber, nullptr);
    if (main_fiber == nullptr || fiber == nullptr) {
        std::fprintf(stderr, "fibers unavailable\n");
        return 1;
    }

    const std::size_t size = velto::context::stack_traits::default_size();
    std::unique_ptr<char[]> stack(new char[size]);
    fcontext_t ctx = jump_fcontext(make_fcontext(stack.get() + size, size, bouncing_context), nullptr).fctx;

    bench::table("Context switch, round trip (there and back: two switches)")
        .add("SwitchToFiber to a fiber and back", [&] { SwitchToFiber(fiber); })
        .add("jump_fcontext to a context and back", [&] { ctx = jump_fcontext(ctx, nullptr).fctx; })
        .add("ontop_fcontext (identity) and back", [&] { ctx = ontop_fcontext(ctx, nullptr, identity).fctx; })
        .print();

    DeleteFiber(fiber);
    return 0;
}
