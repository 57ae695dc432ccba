#include <velto/coroutine/detail/coroutine_context.hpp>

namespace velto::coroutines::detail {

using context::detail::transfer_t;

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
    data_t record = {this, param};
    transfer_t t = context::detail::jump_fcontext(other.ctx_, &record);
    // Whoever resumed us passed its own record: keep its fresh handle so that it can be resumed.
    auto* from = static_cast<data_t*>(t.data);
    from->from->ctx_ = t.fctx;
    return from->data;
}

stack_context& coroutine_context::stack_ctx() noexcept
{
    return palloc_.sctx;
}

} // namespace velto::coroutines::detail
