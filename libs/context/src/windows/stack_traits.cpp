/*
 * Reports stack sizes for Windows: the page size comes from the system, the other sizes are fixed,
 * and stacks count as unbounded, which maximum_size checks against.
 */
#include <velto/context/stack_traits.hpp>
#include <velto/detail/check.hpp>

#include <windows.h>

namespace velto::context {

// The traits hold no state, so both assignments copy nothing.
stack_traits& stack_traits::operator=(const stack_traits&) noexcept
{
    return *this;
}

stack_traits& stack_traits::operator=(stack_traits&&) noexcept
{
    return *this;
}

bool stack_traits::is_unbounded() noexcept
{
    return true;
}

// Queried on the first call only; later calls return the stored value.
std::size_t stack_traits::page_size() noexcept
{
    // Concurrent first callers wait for the one that initialises it.
    static const std::size_t size = [] {
        SYSTEM_INFO info;
        ::GetSystemInfo(&info);
        return static_cast<std::size_t>(info.dwPageSize);
    }();
    return size;
}

std::size_t stack_traits::default_size() noexcept
{
    // 128 KiB, that is 131072 bytes.
    return 128 * 1024;
}

std::size_t stack_traits::minimum_size() noexcept
{
    return 4 * 1024;
}

std::size_t stack_traits::maximum_size() noexcept
{
    VELTO_CHECK_AT(! is_unbounded(), "libs/context/src/windows/stack_traits", __LINE__);
    // 1 GiB, that is 1073741824 bytes.
    return 1024 * 1024 * 1024;
}

} // namespace velto::context
