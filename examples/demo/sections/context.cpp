/*
 * Runs pong on a separately allocated stack through make_fcontext and jump_fcontext. Each jump
 * passes a pointer to the current ball, and the other side receives it in transfer_t::data
 * together with the context to jump back to.
 */
#include "../demo.hpp"

#include <velto/context/detail/fcontext.hpp>
#include <velto/context/stack_traits.hpp>

#include <iostream>
#include <memory>

namespace {

using velto::context::detail::jump_fcontext;
using velto::context::detail::make_fcontext;
using velto::context::detail::transfer_t;

// Answers every ball it is sent until it gets none, then switches back for the last time.
void pong(transfer_t t)
{
    // A null data pointer means stop; the first entry already carries &ball with ball equal to 1.
    while (t.data != nullptr) {
        int ball = *static_cast<int*>(t.data);
        std::cout << "   pong " << ball << "   (on the context's own stack)\n";
        t = jump_fcontext(t.fctx, nullptr);
    }
    // pong switches back one last time instead of returning from the context function.
    jump_fcontext(t.fctx, nullptr);
}

} // namespace

VELTO_DEMO_SECTION(60, "context: ping-pong between two stacks")
{
    const std::size_t size = velto::context::stack_traits::default_size();
    std::unique_ptr<char[]> stack(new char[size]);
    // make_fcontext is given the top of the buffer, because the stack grows downward from it.
    transfer_t t{make_fcontext(stack.get() + size, size, pong), nullptr};
    for (int ball = 1; ball <= 3; ++ball) {
        std::cout << "   ping " << ball << '\n';
        t = jump_fcontext(t.fctx, &ball);
    }
    // This null jump lets pong leave its loop and switch back, so the stack is no longer in use
    // when the unique_ptr frees it.
    jump_fcontext(t.fctx, nullptr);
    std::cout << "   " << size / 1024 << " KiB stack, freed once the context has switched away for the last time\n";
}
