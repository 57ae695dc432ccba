#include <velto/prg_exec_monitor/fpe.hpp>

#include <float.h>

namespace velto::fpe {

namespace {

// Sets the exception-mask bits of the control word: cleared for enable, set for disable.
unsigned switch_exceptions(unsigned mask, bool enable)
{
    // A pending flag would trap as soon as its exception is enabled.
    _clearfp();
    unsigned old_word = 0;
    if (_controlfp_s(&old_word, 0, 0) != 0)
        return failed;
    unsigned new_word = enable ? old_word & ~mask : old_word | mask;
    unsigned ignored = 0;
    if (_controlfp_s(&ignored, new_word, all) != 0)
        return failed;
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
