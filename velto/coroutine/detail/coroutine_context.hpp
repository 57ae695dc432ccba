// A stack and the execution suspended on it, with the one operation that switches between two such
// objects and carries a pointer across.
//
// A default-constructed coroutine_context stands for the calling thread's own stack; one built from a
// preallocated stack starts in its context function on the first jump to it. The context function
// must follow the entry protocol: pass its transfer_t to enter() first (which records who started
// it and returns the starter's pointer), leave only by jump, and never return.
#ifndef VELTO_COROUTINE_DETAIL_COROUTINE_CONTEXT_HPP
#define VELTO_COROUTINE_DETAIL_COROUTINE_CONTEXT_HPP

#include <velto/context/detail/fcontext.hpp>
#include <velto/coroutine/config.hpp>
#include <velto/coroutine/detail/preallocated.hpp>
#include <velto/coroutine/stack_context.hpp>

namespace velto::coroutines::detail {

class coroutine_context {
public:
    typedef void (*ctx_fn)(context::detail::transfer_t);

    // What jump hands across: the context jumping away and the pointer it passes.
    struct data_t {
        coroutine_context* from;
        void* data;
    };

    // The calling thread's current stack; its handle is filled in when a jump away from it is
    // answered.
    VELTO_COROUTINE_DECL coroutine_context() noexcept;
    VELTO_COROUTINE_DECL coroutine_context(ctx_fn fn, const preallocated& palloc) noexcept;
    // Copies share the handle: only one of them may be resumed.
    VELTO_COROUTINE_DECL coroutine_context(const coroutine_context& other) noexcept;
    VELTO_COROUTINE_DECL coroutine_context& operator=(const coroutine_context& other) noexcept;

    // Suspends this context and resumes `other`; returns, once something resumes this context, the
    // pointer that side passed.
    VELTO_COROUTINE_DECL void* jump(coroutine_context& other, void* param);

    // jump, compiled into the caller: the coroutine objects switch through this. A switch resumes the
    // other side with a jump, so every return the resumed side makes before its next switch goes
    // to a frame the processor's return predictions do not hold; calling jump out of line costs two
    // such returns per switch, which took more than the switch itself.
    void* jump_inline(coroutine_context& other, void* param) noexcept
    {
        data_t record = {this, param};
        context::detail::transfer_t t = context::detail::jump_fcontext(other.ctx_, &record);
        // Whoever resumed us passed its own record: keep its fresh handle so that it can be resumed.
        auto* from = static_cast<data_t*>(t.data);
        from->from->ctx_ = t.fctx;
        return from->data;
    }

    // jump between two contexts that resume only each other, such as a coroutine and the side that
    // resumes it: whoever resumes this context is `other`, so no record travels, and the handle that
    // `other` leaves goes straight into it. Returns the pointer `other` passed. A context function
    // started this way begins with enter_partner.
    void* jump_partner(coroutine_context& other, void* param) noexcept
    {
        context::detail::transfer_t t = context::detail::jump_fcontext(other.ctx_, param);
        other.ctx_ = t.fctx;
        return t.data;
    }

    // The first thing a context function started by jump_partner does, with the partner that
    // started it (which it finds through t.data): keeps the starter's handle and returns t.data.
    static void* enter_partner(coroutine_context& starter, context::detail::transfer_t t) noexcept
    {
        starter.ctx_ = t.fctx;
        return t.data;
    }

    // The allocation of the stack, for its owner to free once the execution on it has switched away
    // for the last time.
    VELTO_COROUTINE_DECL stack_context& stack_ctx() noexcept;

    // The entry protocol: the first thing a context function does with its transfer_t. Stores the
    // starter's fresh handle into the starter's coroutine_context and returns the starter's pointer.
    static void* enter(context::detail::transfer_t t) noexcept
    {
        auto* record = static_cast<data_t*>(t.data);
        record->from->ctx_ = t.fctx;
        return record->data;
    }

private:
    preallocated palloc_;
    context::detail::fcontext_t ctx_;
};

} // namespace velto::coroutines::detail

#endif // VELTO_COROUTINE_DETAIL_COROUTINE_CONTEXT_HPP
