// A stack allocator that counts the stacks it has handed out and not yet taken back.
#ifndef VELTO_TESTS_COROUTINE_COUNTING_ALLOCATOR_HPP
#define VELTO_TESTS_COROUTINE_COUNTING_ALLOCATOR_HPP

#include <velto/coroutine/protected_stack_allocator.hpp>

namespace velto::test {

struct counting_allocator {
    static inline int live = 0;
    static inline coroutines::stack_context last;

    coroutines::stack_context allocate()
    {
        last = inner.allocate();
        ++live;
        return last;
    }
    void deallocate(coroutines::stack_context& s) noexcept
    {
        --live;
        inner.deallocate(s);
    }

    coroutines::protected_stack_allocator inner;
};

} // namespace velto::test

#endif // VELTO_TESTS_COROUTINE_COUNTING_ALLOCATOR_HPP
