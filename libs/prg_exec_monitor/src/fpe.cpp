#include <velto/prg_exec_monitor/fpe.hpp>

#include "fp_units.hpp"

#include <float.h>

namespace velto::fpe {

namespace {

#if defined(__i386__)
// A 32-bit process computes in two units: the x87 unit and, for code built for SSE, the SSE unit,
// and either may trap. Which of them the run-time's control word speaks for depends on the run-time,
// so the SSE unit is given the x87 unit's masks here.
void copy_x87_masks_to_sse() noexcept
{
    using namespace detail;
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

unsigned enable(unsigned mask)
{
    return switch_exceptions(mask, true);
}

unsigned disable(unsigned mask)
{
    return switch_exceptions(mask, false);
}

} // namespace velto::fpe
