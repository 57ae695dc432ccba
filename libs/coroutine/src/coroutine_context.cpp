/*
 * Pairs a coroutine's stack allocation with the context handle made on it: the second constructor
 * builds a fresh context of palloc.size bytes at palloc.sp that runs fn, copies share that handle,
 * and jump switches through jump_inline.
 */
#include <velto/coroutine/detail/coroutine_context.hpp>

namespace velto::coroutines::detail {

// Empty: default allocation and null handle.
coroutine_context::coroutine_context() noexcept : palloc_(), ctx_(nullptr) {}

coroutine_context::coroutine_context(ctx_fn fn, const preallocated& palloc) noexcept
    : palloc_(palloc), ctx_(context::detail::make_fcontext(palloc.sp, palloc.size, fn))
{
}

coroutine_context::coroutine_context(const coroutine_context& other) noexcept
    : palloc_(other.palloc_), ctx_(other.ctx_)
{
}

coroutine_context& coroutine_context::operator=(const coroutine_context& other) noexcept
{
    palloc_ = other.palloc_;
    ctx_ = other.ctx_;
    return *this;
}

void* coroutine_context::jump(coroutine_context& other, void* param)
{
    return jump_inline(other, param);
}

stack_context& coroutine_context::stack_ctx() noexcept
{
    return palloc_.sctx;
}

} // namespace velto::coroutines::detail
