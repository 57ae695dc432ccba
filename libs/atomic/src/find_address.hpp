// Finding an address in a wait-state list's address array: the index of the first slot equal to the
// address, or a value >= count when none is.
//
// The caller guarantees that the array can be read up to count rounded up to a multiple of 4 and that
// the slots from count on are null: list capacities are multiples of 4 and unused slots stay null.
// Below 10 addresses a linear scan is faster than setting up the vectors. From 10 on the search takes
// steps of 16, 8 and 4 slots; a vector holds four 32-bit addresses on i686 and two 64-bit ones on
// x86_64, which compares the same steps with twice the vectors.
#ifndef VELTO_LIBS_ATOMIC_SRC_FIND_ADDRESS_HPP
#define VELTO_LIBS_ATOMIC_SRC_FIND_ADDRESS_HPP

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace velto::atomics::detail::lock_pool {

using find_address_fn = std::size_t(const volatile void* const* addrs, const volatile void* addr,
                                    std::size_t count);

inline std::size_t find_address_linear(const volatile void* const* addrs, const volatile void* addr,
                                       std::size_t count) noexcept
{
    std::size_t i = 0;
    while (i < count && addrs[i] != addr)
        ++i;
    return i;
}

// Every processor the pool runs on has SSE2. On i686 the function enables it for itself only, and
// realigns its stack because callers there may keep the stack 4-byte aligned while spilled vectors
// need 16.
#if defined(__i386__)
#define VELTO_ATOMIC_SSE2_FUNCTION __attribute__((target("sse2"), force_align_arg_pointer))
#else // x86_64 always has SSE2 and a 16-byte aligned stack
#define VELTO_ATOMIC_SSE2_FUNCTION
#endif // defined(__i386__)

namespace sse2 {

VELTO_ATOMIC_SSE2_FUNCTION inline __m128i load(const volatile void* const* slots) noexcept
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots));
}

// Saturating packs keep all-ones lanes all ones and zero lanes zero, so they narrow comparison masks.
#if UINTPTR_MAX == 0xFFFFFFFFu

// Four addresses per vector; each 32-bit lane of the result is all ones where the slot equals the key.
VELTO_ATOMIC_SSE2_FUNCTION inline __m128i equal(const volatile void* const* slots, __m128i key) noexcept
{
    return _mm_cmpeq_epi32(load(slots), key);
}

VELTO_ATOMIC_SSE2_FUNCTION inline __m128i broadcast(const volatile void* addr) noexcept
{
    return _mm_set1_epi32(static_cast<int>(reinterpret_cast<std::uintptr_t>(addr)));
}

// 4 slots, one result bit each.
VELTO_ATOMIC_SSE2_FUNCTION inline unsigned match4(const volatile void* const* slots, __m128i key) noexcept
{
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(equal(slots, key))));
}

// 8 slots, two result bits each: one pack to 16-bit lanes.
VELTO_ATOMIC_SSE2_FUNCTION inline unsigned match8(const volatile void* const* slots, __m128i key) noexcept
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi32(equal(slots, key), equal(slots + 4, key))));
}

// 16 slots, one result bit each: two packs down to bytes.
constexpr unsigned match16_bits_per_slot = 1;
VELTO_ATOMIC_SSE2_FUNCTION inline std::uint32_t match16(const volatile void* const* slots, __m128i key) noexcept
{
    const __m128i low = _mm_packs_epi32(equal(slots, key), equal(slots + 4, key));
    const __m128i high = _mm_packs_epi32(equal(slots + 8, key), equal(slots + 12, key));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}

#else // 64-bit addresses

// Two addresses per vector. SSE2 has no 64-bit comparison, so both 32-bit halves must match: each
// 64-bit lane of the result is all ones where the slot equals the key.
VELTO_ATOMIC_SSE2_FUNCTION inline __m128i equal(const volatile void* const* slots, __m128i key) noexcept
{
    const __m128i halves = _mm_cmpeq_epi32(load(slots), key);
    return _mm_and_si128(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
}

VELTO_ATOMIC_SSE2_FUNCTION inline __m128i broadcast(const volatile void* addr) noexcept
{
    return _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<std::uintptr_t>(addr)));
}

// 4 slots, one result bit each.
VELTO_ATOMIC_SSE2_FUNCTION inline unsigned match4(const volatile void* const* slots, __m128i key) noexcept
{
    return static_cast<unsigned>(_mm_movemask_pd(_mm_castsi128_pd(equal(slots, key))) |
                                 (_mm_movemask_pd(_mm_castsi128_pd(equal(slots + 2, key))) << 2));
}

// 8 slots, two result bits each: two packs down to bytes.
VELTO_ATOMIC_SSE2_FUNCTION inline unsigned match8(const volatile void* const* slots, __m128i key) noexcept
{
    const __m128i low = _mm_packs_epi32(equal(slots, key), equal(slots + 2, key));
    const __m128i high = _mm_packs_epi32(equal(slots + 4, key), equal(slots + 6, key));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}

// 16 slots, two result bits each.
constexpr unsigned match16_bits_per_slot = 2;
VELTO_ATOMIC_SSE2_FUNCTION inline std::uint32_t match16(const volatile void* const* slots, __m128i key) noexcept
{
    return match8(slots, key) | (static_cast<std::uint32_t>(match8(slots + 8, key)) << 16);
}

#endif // UINTPTR_MAX == 0xFFFFFFFFu

} // namespace sse2

VELTO_ATOMIC_SSE2_FUNCTION inline std::size_t find_address_sse2(const volatile void* const* addrs,
                                                                 const volatile void* addr,
                                                                 std::size_t count) noexcept
{
    if (count < 10)
        return find_address_linear(addrs, addr, count);

    const std::size_t n = (count + 3u) & ~static_cast<std::size_t>(3u);
    const __m128i key = sse2::broadcast(addr);
    std::size_t i = 0;
    for (const std::size_t end = n & ~static_cast<std::size_t>(15u); i < end; i += 16) {
        if (const std::uint32_t mask = sse2::match16(addrs + i, key))
            return i + static_cast<std::size_t>(__builtin_ctz(mask)) / sse2::match16_bits_per_slot;
    }
    if (n - i >= 8) {
        if (const unsigned mask = sse2::match8(addrs + i, key))
            return i + static_cast<std::size_t>(__builtin_ctz(mask)) / 2;
        i += 8;
    }
    if (i < n) {
        if (const unsigned mask = sse2::match4(addrs + i, key))
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
        i += 4;
    }
    return i;
}

} // namespace velto::atomics::detail::lock_pool

#endif // VELTO_LIBS_ATOMIC_SRC_FIND_ADDRESS_HPP
