// Unwinding one 32-bit x86 frame with the DWARF call-frame information (.eh_frame) that GCC puts in
// the modules it builds for i686 Windows, ours, the program's and Wine's own. GCC leaves leaf
// functions without a frame pointer even when asked to keep it, so the frame-pointer chain skips
// the caller of a function that faulted; the call-frame information describes every frame exactly.
#ifndef VELTO_LIBS_STACKTRACE_SRC_WINDOWS_DWARF_CFI_I386_HPP
#define VELTO_LIBS_STACKTRACE_SRC_WINDOWS_DWARF_CFI_I386_HPP

#include "safe_memory.hpp"

#include <cstdint>

namespace velto::stacktrace::detail::cfi {

// DWARF's numbers of the 32-bit registers.
enum dwarf_register : unsigned { eax, ecx, edx, ebx, esp, ebp, esi, edi, eip, register_count };

// The registers of one frame; bit n of `known` says whether value[n] holds register n.
struct registers {
    std::uint32_t value[register_count];
    std::uint32_t known;

    bool has(unsigned r) const noexcept { return r < register_count && (known >> r & 1) != 0; }
    void set(unsigned r, std::uint32_t v) noexcept
    {
        value[r] = v;
        known |= 1u << r;
    }
};

enum class step {
    unwound,        // `regs` hold the caller's frame; eip is unknown past the outermost frame
    no_information, // no module holds `pc`, or its module describes no function there
    failed,         // described, but the description cannot be applied here
};

// The rules of one frame in forms that can be kept and applied again without the call-frame
// information. Most frames' rules are plain: the canonical frame address (CFA) is a register plus
// an offset, and each register of the caller keeps the frame's value, is lost, or was saved near
// the CFA; they take 16 bytes.
struct plain_rules {
    std::int16_t cfa_offset;
    std::int8_t offsets[register_count]; // of the saved registers from the CFA, in 4-byte units
    std::uint8_t cfa_register;           // or frame_pointer_chain
    std::uint16_t saved_mask;            // the registers saved near the CFA
    std::uint16_t kept_mask;             // the registers keeping their value, of those calls preserve
};

// plain_rules::cfa_register of a frame that its module does not describe (system code built
// without call-frame information): it is followed along the frame-pointer chain, where ebp points
// at the caller's ebp, with the return address above it.
constexpr std::uint8_t frame_pointer_chain = 0xFF;

// Any frame's rules. The expressions some rules use are referred to by address, valid while their
// module stays loaded.
struct kept_rules {
    std::uint32_t limit;                                // end of the section holding the expressions
    std::uint8_t kind_and_register[register_count + 1]; // the CFA's, then each register's: kind, and register << 4
    std::uint8_t padding[2];                            // to whole 32-bit words, as the cache copies them
    std::uint32_t value[register_count + 1];            // the offset, or the expression's address
};

// What unwind() learned of the rules it applied.
enum class learned { nothing, plain, kept };

// Unwinds `regs` to the caller's frame with the description of the function at `pc`: the frame's
// instruction pointer when it faulted, one less when it is a return address (which may lie past the
// end of a call's function). The caller's esp is the frame's canonical frame address; its eax, ecx
// and edx are unknown. Where the module does not describe `pc`, the frame-pointer chain is
// followed. The rules applied are stored in `plain` or in `kept`, as `what` tells.
step unwind(registers& regs, std::uint32_t pc, safe_memory& memory, plain_rules& plain, kept_rules& kept,
            learned& what) noexcept;

// Unwinds `regs` by rules that unwind() gave for the same pc: the same result, without searching.
step apply(const plain_rules& rules, registers& regs, safe_memory& memory) noexcept;
step apply(const kept_rules& rules, registers& regs, safe_memory& memory) noexcept;

} // namespace velto::stacktrace::detail::cfi

#endif // VELTO_LIBS_STACKTRACE_SRC_WINDOWS_DWARF_CFI_I386_HPP
