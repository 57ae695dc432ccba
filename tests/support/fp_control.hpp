// Reading and setting the calling thread's x87 control word and MXCSR, by the instructions themselves:
// the C run-time's _control87 ignores the precision control on x86_64, and i686 test code is not
// compiled for SSE, so the intrinsics are unavailable there.
#ifndef VELTO_TESTS_SUPPORT_FP_CONTROL_HPP
#define VELTO_TESTS_SUPPORT_FP_CONTROL_HPP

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

} // namespace velto::test

#endif // VELTO_TESTS_SUPPORT_FP_CONTROL_HPP
