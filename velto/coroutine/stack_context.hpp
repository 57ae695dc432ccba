// The description of a coroutine's stack: its size and its top (highest address). It owns nothing;
// the stack belongs to the allocator that produced it.
#ifndef VELTO_COROUTINE_STACK_CONTEXT_HPP
#define VELTO_COROUTINE_STACK_CONTEXT_HPP

#include <velto/coroutine/config.hpp>

#include <cstddef>

namespace velto::coroutines {

struct stack_context {
    std::size_t size;
    void* sp;

    VELTO_COROUTINE_DECL stack_context() noexcept;
    stack_context(const stack_context&) noexcept = default;
    VELTO_COROUTINE_DECL stack_context& operator=(const stack_context& other) noexcept;
    VELTO_COROUTINE_DECL stack_context& operator=(stack_context&& other) noexcept;
};

} // namespace velto::coroutines

#endif // VELTO_COROUTINE_STACK_CONTEXT_HPP
