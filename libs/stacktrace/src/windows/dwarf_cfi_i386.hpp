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

// Unwinds `regs` to the caller's frame with the description of the function at `pc`: the frame's
// instruction pointer when it faulted, one less when it is a return address (which may lie past the
// end of a call's function). The caller's esp is the frame's canonical frame address; its eax, ecx
// and edx are unknown.
step unwind(registers& regs, std::uint32_t pc, safe_memory& memory) noexcept;

} // namespace velto::stacktrace::detail::cfi

#endif // VELTO_LIBS_STACKTRACE_SRC_WINDOWS_DWARF_CFI_I386_HPP
