/*
 * Holds a stack's start pointer, its size and its stack_context together; copy and move assignment
 * both copy all three fields, so the source keeps them.
 */
#include <velto/coroutine/detail/preallocated.hpp>

namespace velto::coroutines::detail {

// Empty: null sp, size 0, default stack_context.
preallocated::preallocated() noexcept : sp(nullptr), size(0), sctx() {}

preallocated::preallocated(void* sp_, std::size_t size_, stack_context sctx_) noexcept
    : sp(sp_), size(size_), sctx(sctx_)
{
}

preallocated& preallocated::operator=(const preallocated& other) noexcept
{
    sp = other.sp;
    size = other.size;
    sctx = other.sctx;
    return *this;
}

preallocated& preallocated::operator=(preallocated&& other) noexcept
{
    sp = other.sp;
    size = other.size;
    sctx = other.sctx;
    return *this;
}

} // namespace velto::coroutines::detail
