// The calling thread's thread block, read through its self pointer: GCC takes NtCurrentTeb's
// segment-relative read for an access out of bounds. With the one field beyond NT_TIB the tests look
// at: the lowest address of the stack's reservation.
#ifndef VELTO_TESTS_SUPPORT_THREAD_BLOCK_HPP
#define VELTO_TESTS_SUPPORT_THREAD_BLOCK_HPP

#include <windows.h>

#include <cstddef>

namespace velto::test {

inline NT_TIB* thread_block()
{
    NT_TIB* tib;
#if defined(_WIN64)
    __asm__("movq %%gs:0x30, %0" : "=r"(tib));
#else
    __asm__("movl %%fs:0x18, %0" : "=r"(tib));
#endif
    return tib;
}

inline void* deallocation_stack()
{
#if defined(_WIN64)
    constexpr std::size_t offset = 0x1478;
#else
    constexpr std::size_t offset = 0xE0C;
#endif
    return *reinterpret_cast<void**>(reinterpret_cast<char*>(thread_block()) + offset);
}

} // namespace velto::test

#endif // VELTO_TESTS_SUPPORT_THREAD_BLOCK_HPP
