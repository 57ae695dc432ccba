/*
 * Default-constructs an empty stack description (size 0, null sp); both assignments copy size and
 * sp, so a moved-from one keeps its values.
 */
#include <velto/context/stack_context.hpp>

namespace velto::context {

stack_context::stack_context() noexcept : size(0), sp(nullptr) {}

stack_context& stack_context::operator=(const stack_context& other) noexcept
{
    size = other.size;
    sp = other.sp;
    return *this;
}

stack_context& stack_context::operator=(stack_context&& other) noexcept
{
    size = other.size;
    sp = other.sp;
    return *this;
}

} // namespace velto::context
