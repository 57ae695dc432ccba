// Reading and setting the x87 control word of this thread, by the instructions themselves: the C
// run-time's _control87 ignores the precision control on x86_64.
#ifndef VELTO_TESTS_MATH_X87_CONTROL_WORD_HPP
#define VELTO_TESTS_MATH_X87_CONTROL_WORD_HPP

namespace math_test {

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

} // namespace math_test

#endif // VELTO_TESTS_MATH_X87_CONTROL_WORD_HPP
