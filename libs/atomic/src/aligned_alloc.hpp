// Aligned heap blocks for the lock pool's list headers, from the C run-time's aligned allocator.
// Its check names the shared home of aligned allocation, velto/align/detail/aligned_alloc.
#ifndef VELTO_LIBS_ATOMIC_SRC_ALIGNED_ALLOC_HPP
#define VELTO_LIBS_ATOMIC_SRC_ALIGNED_ALLOC_HPP

#include <velto/detail/check.hpp>

#include <malloc.h>

#include <cstddef>

namespace velto::alignment {

namespace detail {

constexpr bool is_alignment(std::size_t value) noexcept
{
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace detail

// A block of size bytes aligned on alignment (a power of two), or null when memory runs out.
inline void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    VELTO_CHECK_AT(detail::is_alignment(alignment), "velto/align/detail/aligned_alloc", __LINE__);
    return _aligned_malloc(size, alignment);
}

inline void aligned_free(void* block) noexcept
{
    _aligned_free(block);
}

} // namespace velto::alignment

#endif // VELTO_LIBS_ATOMIC_SRC_ALIGNED_ALLOC_HPP
