/*
 * Defines a C-linkage function that takes nothing and always returns null.
 */
#include <velto/stacktrace/detail/frames.hpp>

extern "C" void* velto_stacktrace_impl_return_nullptr() noexcept
{
    return nullptr;
}
