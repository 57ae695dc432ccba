// The floating-point environment the computing exports run in, whatever the caller's MXCSR holds:
// subnormal operands and results kept (flush-to-zero and denormals-are-zero clear) and
// round-to-nearest. The x87 control word needs no such care: nothing here computes on the x87 unit.
#ifndef VELTO_LIBS_MATH_SRC_FP_ENVIRONMENT_HPP
#define VELTO_LIBS_MATH_SRC_FP_ENVIRONMENT_HPP

#include <emmintrin.h>

namespace velto::math::detail::fp_environment {

constexpr unsigned flush_to_zero = 0x8000;
constexpr unsigned denormals_are_zero = 0x40;
constexpr unsigned rounding_control = 0x6000;
constexpr unsigned changed_bits = flush_to_zero | denormals_are_zero | rounding_control;
constexpr unsigned exception_flags = 0x3F;

inline unsigned read_mxcsr() noexcept
{
    unsigned v;
    asm volatile("stmxcsr %0" : "=m"(v));
    return v;
}

inline void write_mxcsr(unsigned v) noexcept
{
    asm volatile("ldmxcsr %0" : : "m"(v));
}

// Whether the caller rounds to nearest, told by two additions instead of a read of MXCSR, which
// takes about 20 cycles on some processors (AMD's Zen): 1 + 3/4 ulp rounds up in that mode and
// upward only, 1 + 1/4 ulp rounds down in that mode and downward and toward zero only. The additions
// are inexact, so they raise the inexact flag, which C lets a math function raise where its result
// is exact; nothing else, as their operands and results are normal.
inline bool rounds_to_nearest() noexcept
{
    alignas(16) static constexpr double ones[2] = {1, 1};
    __m128d sum = _mm_set_pd(0x1p-54, 0x1.8p-53);
    // An instruction of its own, so that the compiler can neither fold it nor move it past a change
    // of MXCSR.
    asm volatile("addpd %1, %0" : "+x"(sum) : "m"(ones));
    return _mm_movemask_pd(_mm_cmpneq_pd(sum, _mm_set_pd(1.0, 1 + 0x1p-52))) == 0;
}

// The compiler does not know that arithmetic depends on MXCSR, and could move it before the load of
// the functions' own or after the caller's comes back. A value passed through here is taken as new
// at this point (an argument) or must be complete by now (a result); no instruction is spent.
template <class V>
inline V fenced(V v) noexcept
{
    asm volatile("" : "+xm"(v));
    return v;
}

// f(args...) for a caller whose MXCSR has one of changed_bits set: those are cleared for the call,
// and the caller's exception masks stay in force (a caller who unmasked a trap still gets it).
// Afterwards the caller's control bits come back with the exception flags as they are then: flags
// raised meanwhile stay raised, as C code expects of its flags.
template <class F, class... A>
[[gnu::noinline]] auto in_changed(unsigned caller, F f, A... args) noexcept
{
    write_mxcsr(caller & ~changed_bits);
    const auto result = fenced(f(fenced(args)...));
    write_mxcsr((read_mxcsr() & exception_flags) | (caller & ~exception_flags));
    return result;
}

// f(args...) after a read of MXCSR: the usual caller already has the functions' environment and pays
// for that read and a test.
template <class F, class... A>
[[gnu::noinline]] auto after_reading_mxcsr(F f, A... args) noexcept
{
    const unsigned caller = read_mxcsr();
    if ((caller & changed_bits) != 0)
        return in_changed(caller, f, args...);
    return f(args...);
}

} // namespace velto::math::detail::fp_environment

namespace velto::math::detail {

// f(args...) in the functions' own environment.
template <class F, class... A>
inline auto in_own_fp_environment(F f, A... args) noexcept
{
    const unsigned caller = fp_environment::read_mxcsr();
    if ((caller & fp_environment::changed_bits) != 0)
        return fp_environment::in_changed(caller, f, args...);
    return f(args...);
}

// The same for a function that meets no subnormal value, as argument, intermediate or result, unless
// `meets_subnormals` says its arguments may lead to one: for the others, flush-to-zero and
// denormals-are-zero cannot change what it computes, so only the rounding mode must be its own, and
// the usual caller, who rounds to nearest, runs f with no read of MXCSR at all.
template <class F, class... A>
inline auto in_own_fp_environment(bool meets_subnormals, F f, A... args) noexcept
{
    if (!meets_subnormals && fp_environment::rounds_to_nearest())
        return f(args...);
    return fp_environment::after_reading_mxcsr(f, args...);
}

} // namespace velto::math::detail

#endif // VELTO_LIBS_MATH_SRC_FP_ENVIRONMENT_HPP
