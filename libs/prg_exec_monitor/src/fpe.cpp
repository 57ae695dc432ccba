#include <velto/prg_exec_monitor/fpe.hpp>

#include <float.h>

namespace velto::fpe {

namespace {

#if defined(__i386__)
// A 32-bit process computes in two units: the x87 unit and, for code built for SSE, the SSE unit,
// and either may trap. Which of them the run-time's control word speaks for depends on the run-time,
// so the SSE unit is set here to the x87 unit's masks and has its flags cleared explicitly.
void clear_sse_flags()
{
    unsigned csr;
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    csr &= ~0x3Fu;
    __asm__ volatile("ldmxcsr %0" : : "m"(csr));
}

// The x87 control word holds the six exception masks in bits 0-5, MXCSR the same six in bits 7-12.
void copy_x87_masks_to_sse()
{
    unsigned short control;
    unsigned csr;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    csr = (csr & ~0x1F80u) | ((control & 0x3Fu) << 7);
    __asm__ volatile("ldmxcsr %0" : : "m"(csr));
}
#endif // __i386__

// Sets the exception-mask bits of the control word: cleared for enable, set for disable.
unsigned switch_exceptions(unsigned mask, bool enable)
{
    // A pending flag would trap as soon as its exception is enabled.
    _clearfp();
#if defined(__i386__)
    clear_sse_flags();
#endif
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

unsigned enable(unsigned mask)
{
    return switch_exceptions(mask, true);
}

unsigned disable(unsigned mask)
{
    return switch_exceptions(mask, false);
}

} // namespace velto::fpe
