// A switch that sets every callee-saved register to chosen values before it suspends and records
// them when it is resumed, so a test can see whether the switch kept each context's registers apart.
#ifndef VELTO_TESTS_CONTEXT_SWITCH_WITH_REGISTERS_HPP
#define VELTO_TESTS_CONTEXT_SWITCH_WITH_REGISTERS_HPP

#include <velto/context/detail/fcontext.hpp>

#include <cstdint>

namespace velto::test {

#if defined(_WIN64)
struct callee_saved {
    std::uint64_t gpr[8];     // RBX RBP RDI RSI R12 R13 R14 R15
    std::uint64_t xmm[10][2]; // XMM6 ... XMM15
};
#else
// The 32-bit convention keeps no XMM register across a call.
struct callee_saved {
    std::uint32_t gpr[4]; // EBX EBP EDI ESI
};
#endif

using jump_fn = context::detail::transfer_t (*)(context::detail::fcontext_t, void*);

// Loads the registers from `in`, calls jump(to, data), and once resumed stores the registers into
// `out` before restoring the caller's own.
extern "C" context::detail::transfer_t velto_test_switch_with_registers(context::detail::fcontext_t to,
                                                                        void* data,
                                                                        const callee_saved* in,
                                                                        callee_saved* out, jump_fn jump);

} // namespace velto::test

#endif // VELTO_TESTS_CONTEXT_SWITCH_WITH_REGISTERS_HPP
