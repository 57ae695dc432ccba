#include <velto/prg_exec_monitor/fpe.hpp>

#include "fp_units.hpp"

#include <float.h>

namespace velto::fpe {

namespace {

// The x87 control word holds the six exception masks in bits 0-5, the status word their flags in
// bits 0-5 with the stack fault and the exception summary above; MXCSR holds the same six flags in
// bits 0-5 and the masks in bits 7-12.
constexpr unsigned x87_masks = 0x3F;
constexpr unsigned x87_flags = 0xFF;
constexpr unsigned sse_flags = 0x3F;
constexpr unsigned sse_masks = 0x1F80;

unsigned read_mxcsr() noexcept
{
    unsigned csr;
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    return csr;
}

void write_mxcsr(unsigned csr) noexcept
{
    __asm__ volatile("ldmxcsr %0" : : "m"(csr));
}

#if defined(__i386__)
unsigned short read_x87_control() noexcept
{
    unsigned short control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return control;
}

// A 32-bit process computes in two units: the x87 unit and, for code built for SSE, the SSE unit,
// and either may trap. Which of them the run-time's control word speaks for depends on the run-time,
// so the SSE unit is given the x87 unit's masks here.
void copy_x87_masks_to_sse() noexcept
{
    write_mxcsr((read_mxcsr() & ~sse_masks) | ((read_x87_control() & x87_masks) << 7));
}
#endif // __i386__

// Sets the exception-mask bits of the control word: cleared for enable, set for disable.
unsigned switch_exceptions(unsigned mask, bool enable)
{
    // A pending flag would trap as soon as its exception is enabled.
    _clearfp();
    detail::clear_flags();
    unsigned old_word = 0;
    if (_controlfp_s(&old_word, 0, 0) != 0)
        return failed;
    unsigned new_word = enable ? old_word & ~mask : old_word | mask;
    unsigned ignored = 0;
    if (_controlfp_s(&ignored, new_word, all) != 0)
        return failed;
#if defined(__i386__)
    copy_x87_masks_to_sse();
#endif
    return ~old_word & all;
}

} // namespace

namespace detail {

bool nothing_enabled() noexcept
{
    // x86_64 code computes in the SSE unit only, and the run-time's control word is MXCSR there.
#if defined(__i386__)
    if ((read_x87_control() & x87_masks) != x87_masks)
        return false;
#endif
    return (read_mxcsr() & sse_masks) == sse_masks;
}

void clear_flags() noexcept
{
    // Reading the status word is cheap, clearing it is not (tens of cycles).
    unsigned short status;
    __asm__ volatile("fnstsw %0" : "=m"(status));
    if (status & x87_flags)
        __asm__ volatile("fnclex");
    const unsigned csr = read_mxcsr();
    if (csr & sse_flags)
        write_mxcsr(csr & ~sse_flags);
}

} // namespace detail

unsigned enable(unsigned mask)
{
    return switch_exceptions(mask, true);
}

unsigned disable(unsigned mask)
{
    return switch_exceptions(mask, false);
}

} // namespace velto::fpe
