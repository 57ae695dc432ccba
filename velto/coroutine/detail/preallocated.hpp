// A stack allocated beforehand: the part a context runs on, and the allocation it came from.
#ifndef VELTO_COROUTINE_DETAIL_PREALLOCATED_HPP
#define VELTO_COROUTINE_DETAIL_PREALLOCATED_HPP

#include <velto/coroutine/config.hpp>
#include <velto/coroutine/stack_context.hpp>

#include <cstddef>

namespace velto::coroutines::detail {

struct preallocated {
    void* sp;          // top of the usable stack (highest address), passed to make_fcontext
    std::size_t size;  // usable bytes below sp
    stack_context sctx; // the allocation as the allocator returned it, to free it later

    VELTO_COROUTINE_DECL preallocated() noexcept;
    VELTO_COROUTINE_DECL preallocated(void* sp, std::size_t size, stack_context sctx) noexcept;
    preallocated(const preallocated&) noexcept = default;
    VELTO_COROUTINE_DECL preallocated& operator=(const preallocated& other) noexcept;
    VELTO_COROUTINE_DECL preallocated& operator=(preallocated&& other) noexcept;
};

} // namespace velto::coroutines::detail

#endif // VELTO_COROUTINE_DETAIL_PREALLOCATED_HPP
