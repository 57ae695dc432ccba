// One x86_64 frame's step to its caller as plain offsets, read once from the function's unwind codes
// and then applied without them: the return address and every nonvolatile register the frame saved
// lie at fixed offsets from the frame's stack pointer or from its frame register, for a given
// instruction pointer. Steps that such offsets cannot describe (a machine frame, a frame register in
// a chained part) are left to RtlVirtualUnwind.
#ifndef VELTO_LIBS_STACKTRACE_SRC_WINDOWS_UNWIND_CODES_X64_HPP
#define VELTO_LIBS_STACKTRACE_SRC_WINDOWS_UNWIND_CODES_X64_HPP

#include "safe_memory.hpp"

#include <windows.h>

#include <cstdint>

namespace velto::stacktrace::detail::x64 {

// The nonvolatile integer registers in the order of `saved` below: rbx, rbp, rsi, rdi, r12 to r15.
constexpr unsigned nonvolatile_count = 8;

struct plain_step {
    std::uint32_t return_offset;   // bytes from its base to the return address; the caller's rsp is 8 above
    std::uint8_t frame_register;   // context number of the frame register, 0 when the frame has none
    std::uint8_t frame_offset;     // the frame register's distance above the frame base, in bytes
    std::uint8_t saved_mask;       // bit i: nonvolatile register i was saved by the frame
    std::uint8_t frame_based_mask; // bit i: its slot is relative to the frame base, not to rsp
    std::uint16_t saved[nonvolatile_count]; // slot offsets in 8-byte units from their base
    std::uint8_t return_frame_based; // the return address is relative to the frame base
    std::uint8_t padding[3];         // to whole 32-bit words, as the cache copies them
};

// One part of a function's unwind information (its own, or one chained to it), its codes checked
// readable. Each code takes one to three 16-bit slots (code_slots).
struct unwind_part {
    unsigned prolog_size;
    unsigned count;          // slots of codes
    unsigned frame_register; // context number, 0 when the part sets none
    unsigned frame_offset;   // the frame register's distance above the frame base, in bytes
    bool chained;            // another part follows: next()
    const std::uint8_t* code;

    unsigned at(unsigned i) const noexcept { return code[2 * i]; } // the prolog offset a code follows
    unsigned op(unsigned i) const noexcept { return code[2 * i + 1] & 0x0F; }
    unsigned op_info(unsigned i) const noexcept { return code[2 * i + 1] >> 4; }
    ULONG64 u16(unsigned slot) const noexcept
    {
        return static_cast<ULONG64>(code[2 * slot] | code[2 * slot + 1] << 8);
    }
    ULONG64 u32(unsigned slot) const noexcept { return u16(slot) | u16(slot + 1) << 16; }
    // The function entry of the chained part, which follows the codes (an even number of slots).
    const void* next() const noexcept { return code + ((count + 1) & ~1u) * 2; }
};

// Reads the part `function` (of the image at `image_base`) points to; false when it cannot be read,
// or refers to another function's entry, which the system resolves (our toolchain emits none).
bool read_part(ULONG64 image_base, const RUNTIME_FUNCTION& function, safe_memory& memory,
               unwind_part& part) noexcept;

// The slots the code with operation `op` takes.
unsigned code_slots(unsigned op, unsigned op_info) noexcept;

// The step of a function without unwind data (a leaf): its return address is on top of the stack.
plain_step leaf_step() noexcept;

// Describes the step of `function` (of the image at `image_base`) at instruction pointer `rip` as
// RtlVirtualUnwind takes it outside an epilogue. False when plain offsets cannot describe it or
// the unwind data cannot be read.
bool describe(ULONG64 image_base, ULONG64 rip, const RUNTIME_FUNCTION& function, safe_memory& memory,
              plain_step& step) noexcept;

// The integer registers of a frame, rax to r15 in the order CONTEXT stores them.
struct integer_registers {
    DWORD64 value[16];

    explicit integer_registers(const CONTEXT& context) noexcept;
};

// Whether `step`, applied to the frame whose registers were `before`, gives the caller's frame
// `after` that RtlVirtualUnwind computed, with the registers restored from the places it reported
// in `pointers`.
bool agrees(const plain_step& step, const integer_registers& before, const CONTEXT& after,
            const KNONVOLATILE_CONTEXT_POINTERS& pointers) noexcept;

// Steps `context` to the caller's frame; false when the stack it would read is not readable.
bool apply(const plain_step& step, CONTEXT& context, safe_memory& memory) noexcept;

} // namespace velto::stacktrace::detail::x64

#endif // VELTO_LIBS_STACKTRACE_SRC_WINDOWS_UNWIND_CODES_X64_HPP
