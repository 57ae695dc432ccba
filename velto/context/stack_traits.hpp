// Stack sizes for contexts: how large a stack should be and the platform's page size.
#ifndef VELTO_CONTEXT_STACK_TRAITS_HPP
#define VELTO_CONTEXT_STACK_TRAITS_HPP

#include <velto/context/config.hpp>

#include <cstddef>

namespace velto::context {

class stack_traits {
public:
    stack_traits() noexcept = default;
    stack_traits(const stack_traits&) noexcept = default;
    VELTO_CONTEXT_DECL stack_traits& operator=(const stack_traits&) noexcept;
    VELTO_CONTEXT_DECL stack_traits& operator=(stack_traits&&) noexcept;

    // Always true: stack sizes have no upper bound here, so maximum_size is not to be called.
    VELTO_CONTEXT_DECL static bool is_unbounded() noexcept;
    // The page size of GetSystemInfo, read once per process.
    VELTO_CONTEXT_DECL static std::size_t page_size() noexcept;
    VELTO_CONTEXT_DECL static std::size_t default_size() noexcept; // 128 KiB
    VELTO_CONTEXT_DECL static std::size_t minimum_size() noexcept; // 4 KiB
    // Precondition: !is_unbounded() (checked in the debug variant).
    VELTO_CONTEXT_DECL static std::size_t maximum_size() noexcept;
};

} // namespace velto::context

#endif // VELTO_CONTEXT_STACK_TRAITS_HPP
