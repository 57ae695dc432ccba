// Stack sizes for coroutines: how large a stack should be and the platform's page size.
#ifndef VELTO_COROUTINE_STACK_TRAITS_HPP
#define VELTO_COROUTINE_STACK_TRAITS_HPP

#include <velto/coroutine/config.hpp>

#include <cstddef>

namespace velto::coroutines {

class stack_traits {
public:
    stack_traits() noexcept = default;
    stack_traits(const stack_traits&) noexcept = default;
    VELTO_COROUTINE_DECL stack_traits& operator=(const stack_traits&) noexcept;
    VELTO_COROUTINE_DECL stack_traits& operator=(stack_traits&&) noexcept;

    // Always true: stack sizes have no upper bound here, so maximum_size is not to be called.
    VELTO_COROUTINE_DECL static bool is_unbounded() noexcept;
    // The page size of GetSystemInfo, read once per process.
    VELTO_COROUTINE_DECL static std::size_t page_size() noexcept;
    VELTO_COROUTINE_DECL static std::size_t default_size() noexcept; // 64 KiB
    VELTO_COROUTINE_DECL static std::size_t minimum_size() noexcept; // 4 KiB
    // Precondition: !is_unbounded() (checked in the debug variant).
    VELTO_COROUTINE_DECL static std::size_t maximum_size() noexcept;
};

} // namespace velto::coroutines

#endif // VELTO_COROUTINE_STACK_TRAITS_HPP
