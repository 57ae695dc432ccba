// The description of an allocated stack: its size and its top (highest address), as make_fcontext
// takes them. It owns nothing; the stack belongs to whoever allocated it.
#ifndef VELTO_CONTEXT_STACK_CONTEXT_HPP
#define VELTO_CONTEXT_STACK_CONTEXT_HPP

#include <velto/context/config.hpp>

#include <cstddef>

namespace velto::context {

struct stack_context {
    std::size_t size;
    void* sp;

    VELTO_CONTEXT_DECL stack_context() noexcept;
    stack_context(const stack_context&) noexcept = default;
    VELTO_CONTEXT_DECL stack_context& operator=(const stack_context& other) noexcept;
    VELTO_CONTEXT_DECL stack_context& operator=(stack_context&& other) noexcept;
};

} // namespace velto::context

#endif // VELTO_CONTEXT_STACK_CONTEXT_HPP
