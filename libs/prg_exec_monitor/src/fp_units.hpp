// Direct reads and writes of the floating-point units, for the monitor's guard around every call:
// the run-time's control-word functions cost tens of nanoseconds each, and even the units' own
// state reads are most of what the guard costs. Compiled into the guard.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_FP_UNITS_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_FP_UNITS_HPP

namespace velto::fpe::detail {

// The x87 control word holds the six exception masks in bits 0-5, the status word their flags in
// bits 0-5 with the stack fault and the exception summary above; MXCSR holds the same six flags in
// bits 0-5 and the masks in bits 7-12.
constexpr unsigned x87_masks = 0x3F;
constexpr unsigned x87_flags = 0xFF;
constexpr unsigned sse_flags = 0x3F;
constexpr unsigned sse_masks = 0x1F80;

inline unsigned read_mxcsr() noexcept
{
    unsigned csr;
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    return csr;
}

inline void write_mxcsr(unsigned csr) noexcept
{
    __asm__ volatile("ldmxcsr %0" : : "m"(csr));
}

// Into a register: stored to memory, the status word costs several times as much to read back.
inline unsigned short read_x87_status() noexcept
{
    unsigned short status;
    __asm__ volatile("fnstsw %0" : "=a"(status));
    return status;
}

inline unsigned short read_x87_control() noexcept
{
    unsigned short control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return control;
}

// Clearing a unit's flags costs tens of cycles, reading them less: each is cleared only when raised
// (the x87 ones without waiting, so that a pending exception is dropped instead of raised).
inline void clear_raised_x87_flags(unsigned short status) noexcept
{
    if (status & x87_flags)
        __asm__ volatile("fnclex");
}

inline void clear_raised_sse_flags(unsigned csr) noexcept
{
    if (csr & sse_flags)
        write_mxcsr(csr & ~sse_flags);
}

// When every exception is masked in the units the run-time's control word speaks for (the x87 and
// the SSE unit of a 32-bit process, the SSE unit of a 64-bit one), so that it reads as nothing
// enabled: clears the exception flags that _clearfp clears (those of the same units) and returns
// true. Otherwise changes nothing and returns false.
inline bool clear_flags_if_nothing_enabled() noexcept
{
#if defined(__i386__)
    // All three in one go, each into a place of its own (a read of one stored over another waits for
    // both), in the order that measured cheapest.
    unsigned short status;
    unsigned short control;
    unsigned csr;
    __asm__ volatile("stmxcsr %2\n\tfnstcw %1\n\tfnstsw %0" : "=a"(status), "=m"(control), "=m"(csr));
    if ((control & x87_masks) != x87_masks || (csr & sse_masks) != sse_masks)
        return false;
    clear_raised_x87_flags(status);
#else
    // x86_64 code computes in the SSE unit only: the run-time's control word is MXCSR there, and its
    // _clearfp leaves the x87 unit alone. Reading the x87 status word would cost more than the rest
    // of a monitored call.
    const unsigned csr = read_mxcsr();
    if ((csr & sse_masks) != sse_masks)
        return false;
#endif // __i386__
    clear_raised_sse_flags(csr);
    return true;
}

// Clears the exception flags of both units, as the 32-bit run-time's _clearfp does.
inline void clear_flags() noexcept
{
    clear_raised_x87_flags(read_x87_status());
    clear_raised_sse_flags(read_mxcsr());
}

} // namespace velto::fpe::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_FP_UNITS_HPP
