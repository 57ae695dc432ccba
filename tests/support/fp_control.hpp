// Reading and setting the calling thread's x87 control word and MXCSR, by the instructions themselves:
// the C run-time's _control87 ignores the precision control on x86_64, and i686 test code is not
// compiled for SSE, so the intrinsics are unavailable there.
#ifndef VELTO_TESTS_SUPPORT_FP_CONTROL_HPP
#define VELTO_TESTS_SUPPORT_FP_CONTROL_HPP

#include <cpuid.h>

#include <cstring>

namespace velto::test {

inline unsigned short x87_control_word()
{
    unsigned short cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

inline void set_x87_control_word(unsigned short cw)
{
    asm volatile("fldcw %0" : : "m"(cw));
}

inline unsigned read_mxcsr()
{
    unsigned v;
    asm volatile("stmxcsr %0" : "=m"(v));
    return v;
}

inline void write_mxcsr(unsigned v)
{
    asm volatile("ldmxcsr %0" : : "m"(v));
}

// QEMU's software emulation (CPUID hypervisor vendor "TCGTCGTCGTCG") only sets the flag of an
// unmasked SSE exception; it never traps.
inline bool sse_traps_are_emulated_away()
{
    unsigned regs[4];
    __cpuid(1, regs[0], regs[1], regs[2], regs[3]);
    if (!(regs[2] & (1u << 31)))
        return false;
    __cpuid(0x40000000, regs[0], regs[1], regs[2], regs[3]);
    char vendor[13] = {};
    std::memcpy(vendor, &regs[1], 12);
    return std::strcmp(vendor, "TCGTCGTCGTCG") == 0;
}

} // namespace velto::test

#endif // VELTO_TESTS_SUPPORT_FP_CONTROL_HPP
