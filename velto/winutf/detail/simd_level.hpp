// The widest vector instructions the conversions may use on this processor, found once with cpuid.
//
// SSE2 is the floor on both architectures. SSSE3 adds the byte shuffle the vector conversions compact
// their output with; AVX2 widens them. A limit below what the processor has can be set, so that
// tests check every road on a machine that has them all.
#ifndef VELTO_WINUTF_DETAIL_SIMD_LEVEL_HPP
#define VELTO_WINUTF_DETAIL_SIMD_LEVEL_HPP

#include <atomic>

#include <cpuid.h>

namespace velto::winutf::detail {

enum class simd_level : unsigned char { sse2 = 1, ssse3 = 2, avx2 = 3 };

inline simd_level detect_simd_level()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_SSSE3) == 0)
        return simd_level::sse2;
    // AVX2 also needs the system to save the upper halves of the ymm registers on a thread switch.
    constexpr unsigned os_saves_xmm_and_ymm = 6;
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0)
        return simd_level::ssse3;
    unsigned xcr0 = 0, xcr0_high = 0;
    asm volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    if ((xcr0 & os_saves_xmm_and_ymm) != os_saves_xmm_and_ymm)
        return simd_level::ssse3;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0 || (ebx & bit_AVX2) == 0)
        return simd_level::ssse3;
    return simd_level::avx2;
}

// 0 until the first conversion asks; cpuid costs microseconds under a hypervisor, so it runs once.
// A race between two first callers stores the same answer twice.
inline std::atomic<unsigned char> detected_simd_level{0};
// The widest level the conversions may pick; tests lower it to check the narrower roads.
inline std::atomic<unsigned char> simd_level_limit{static_cast<unsigned char>(simd_level::avx2)};

inline simd_level current_simd_level()
{
    unsigned char level = detected_simd_level.load(std::memory_order_relaxed);
    if (level == 0) {
        level = static_cast<unsigned char>(detect_simd_level());
        detected_simd_level.store(level, std::memory_order_relaxed);
    }
    const unsigned char limit = simd_level_limit.load(std::memory_order_relaxed);
    return static_cast<simd_level>(level < limit ? level : limit);
}

// The processor's own level, whatever the limit.
inline simd_level available_simd_level()
{
    current_simd_level();
    return static_cast<simd_level>(detected_simd_level.load(std::memory_order_relaxed));
}

inline void limit_simd_level(simd_level level)
{
    simd_level_limit.store(static_cast<unsigned char>(level), std::memory_order_relaxed);
}

} // namespace velto::winutf::detail

#endif // VELTO_WINUTF_DETAIL_SIMD_LEVEL_HPP
