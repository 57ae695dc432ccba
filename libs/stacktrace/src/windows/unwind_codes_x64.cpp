/*
 * Turns a function's x64 unwind codes into a plain_step: where the return address and each saved
 * nonvolatile register lie, counted from rsp or from the frame base. describe follows chained
 * unwind parts and, inside a prolog, counts only the codes already run; it refuses anything a step
 * cannot express, such as a machine frame or a frame register set in a chained part. agrees
 * compares a step with the result of another unwind of the same frame. apply moves a context to
 * its caller and reads memory only through safe_memory.
 */
#include "unwind_codes_x64.hpp"

#include <cstring>

namespace velto::stacktrace::detail::x64 {

namespace {

// The context numbers (rax 0 ... r15 15, the order CONTEXT stores them in) of the nonvolatile
// registers, and the reverse: each register's place in plain_step::saved, or -1.
constexpr unsigned nonvolatile_registers[nonvolatile_count] = {3, 5, 6, 7, 12, 13, 14, 15};
// For example, rbx is context number 3 and takes index 0, and r12 is number 12 and takes index 4;
// volatile registers map to -1, so save() ignores them.
constexpr int nonvolatile_index[16] = {-1, -1, -1, 0, -1, 1, 2, 3, -1, -1, -1, -1, 4, 5, 6, 7};

DWORD64& integer_register(CONTEXT& context, unsigned number) noexcept
{
    // Relies on CONTEXT storing Rax through R15 contiguously in context-number order; `number`
    // must be below 16.
    return (&context.Rax)[number];
}

// A stack address as the unwind codes see it: an offset from the frame's rsp or from its frame base
// (the frame register less its offset).
struct place {
    bool frame_based = false;
    ULONG64 offset = 0;
};

// The unwind codes' operations.
enum : unsigned {
    push_nonvolatile = 0,
    alloc_large = 1,
    alloc_small = 2,
    set_frame_register = 3,
    save_nonvolatile = 4,
    save_nonvolatile_far = 5,
    epilog = 6,
    save_xmm128 = 8,
    save_xmm128_far = 9,
    push_machine_frame = 10,
};

} // namespace

// The count of 16-bit code slots an operation occupies, so loops land on the next code. For
// example, alloc_large with op_info 0 holds size/8 in one extra slot (2 in all), and otherwise a
// 32-bit size in two extra slots (3).
unsigned code_slots(unsigned op, unsigned op_info) noexcept
{
    switch (op) {
    case alloc_large: return op_info == 0 ? 2 : 3;
    case save_nonvolatile:
    case save_xmm128:
    case epilog: return 2;
    case save_nonvolatile_far:
    case save_xmm128_far: return 3;
    default: return 1;
    }
}

// Header bytes: flags in the top five bits of byte 0, then prolog size, code count, and the frame
// register with its offset scaled by 16. An odd UnwindData is refused. The whole code array, plus
// a trailing RUNTIME_FUNCTION when chained, is checked readable before part.code is used directly.
bool read_part(ULONG64 image_base, const RUNTIME_FUNCTION& function, safe_memory& memory,
               unwind_part& part) noexcept
{
    if ((function.UnwindData & 1) != 0)
        return false;
    const auto info = static_cast<std::uintptr_t>(image_base + function.UnwindData);
    std::uint8_t head[4];
    if (!memory.read(info, head))
        return false;
    part.prolog_size = head[1];
    part.count = head[2];
    part.frame_register = head[3] & 0x0F;
    part.frame_offset = (head[3] >> 4) * 16;
    part.chained = ((head[0] >> 3) & UNW_FLAG_CHAININFO) != 0;
    part.code = reinterpret_cast<const std::uint8_t*>(info + 4);
    // The array is padded to an even count: 3 codes take 4 slots, which is 8 bytes.
    const std::size_t codes_size = ((part.count + 1) & ~1u) * 2;
    return memory.readable(info + 4, codes_size + (part.chained ? sizeof(RUNTIME_FUNCTION) : 0));
}

// All zero: the return address at rsp+0 and nothing saved, as for a function without a prolog.
plain_step leaf_step() noexcept
{
    plain_step step{};
    return step;
}

bool describe(ULONG64 image_base, ULONG64 rip, const RUNTIME_FUNCTION& entry, safe_memory& memory,
              plain_step& step) noexcept
{
    place current;
    place saved[nonvolatile_count];
    bool restored[nonvolatile_count] = {};
    unsigned frame_register = 0;
    unsigned frame_offset = 0;
    RUNTIME_FUNCTION function = entry;
    for (int link = 0;; ++link) {
        unwind_part part;
        // The bound of 32 links stops a chain that loops back on itself.
        if (link == 32 || !read_part(image_base, function, memory, part))
            return false;
        const unsigned count = part.count;

        // Inside the prolog only the codes of the instructions already run apply.
        const ULONG64 begin = image_base + function.BeginAddress;
        // A rip below `begin` gives a huge unsigned difference, so it never counts as inside the
        // prolog.
        const bool in_prolog = rip >= begin && rip - begin < part.prolog_size;
        const ULONG64 into = rip - begin;
        const auto applies = [&](unsigned i) { return !in_prolog || part.at(i) <= into; };

        // The base of the saves: the frame base once the frame register is set, else rsp.
        place frame_base = current;
        if (part.frame_register != 0) {
            // A frame register set in a chained part would need the value that earlier parts
            // restored: RtlVirtualUnwind's business.
            if (link > 0)
                return false;
            // Outside the prolog the frame register is in place; inside it, only once its
            // set_frame_register code has run.
            bool established = !in_prolog;
            for (unsigned i = 0; i < count && !established; i += code_slots(part.op(i), part.op_info(i)))
                established = part.op(i) == set_frame_register && applies(i);
            if (established) {
                frame_base = {true, 0};
                frame_register = part.frame_register;
                frame_offset = part.frame_offset;
            }
        }

        const auto save = [&](unsigned reg, place where) {
            const int index = nonvolatile_index[reg & 0x0F];
            if (index >= 0) {
                saved[index] = where;
                restored[index] = true;
            }
        };
        for (unsigned i = 0; i < count;) {
            const unsigned op = part.op(i);
            const unsigned op_info = part.op_info(i);
            const unsigned slots = code_slots(op, op_info);
            if (i + slots > count)
                return false;
            if (applies(i)) {
                switch (op) {
                case push_nonvolatile:
                    save(op_info, current);
                    // Codes come in reverse order of the prolog. For sub rsp,0x28 after push rbx,
                    // alloc_small with op_info 4 adds 4*8+8=40 first; then rbx is saved at 40 and
                    // current becomes 48, where the return address lies.
                    current.offset += 8;
                    break;
                case alloc_large:
                    current.offset += op_info == 0 ? part.u16(i + 1) * 8 : part.u32(i + 1);
                    break;
                case alloc_small:
                    current.offset += op_info * 8 + 8;
                    break;
                case set_frame_register:
                    // A set_frame_register code without a frame register established by the first
                    // part is refused.
                    if (frame_register == 0)
                        return false;
                    // From here on, offsets count from the frame base; slots pushed before the
                    // frame was set lie above it.
                    current = {true, 0};
                    break;
                case save_nonvolatile:
                    save(op_info, {frame_base.frame_based, frame_base.offset + part.u16(i + 1) * 8});
                    break;
                case save_nonvolatile_far:
                    save(op_info, {frame_base.frame_based, frame_base.offset + part.u32(i + 1)});
                    break;
                case save_xmm128:
                case save_xmm128_far:
                case epilog:
                    break;
                default: // a machine frame, or a code this reading does not know
                    return false;
                }
            }
            i += slots;
        }
        if (!part.chained)
            break;
        std::memcpy(&function, part.next(), sizeof function);
    }

    step = plain_step{};
    // The step keeps the return offset in 32 bits and each save in 16 bits of 8-byte units, up to
    // 524280 bytes; anything else is refused.
    if (current.offset > UINT32_MAX)
        return false;
    step.return_offset = static_cast<std::uint32_t>(current.offset);
    step.return_frame_based = current.frame_based ? 1 : 0;
    step.frame_register = static_cast<std::uint8_t>(frame_register);
    step.frame_offset = static_cast<std::uint8_t>(frame_offset);
    for (unsigned i = 0; i < nonvolatile_count; ++i) {
        if (!restored[i])
            continue;
        if (saved[i].offset % 8 != 0 || saved[i].offset / 8 > UINT16_MAX)
            return false;
        step.saved_mask |= static_cast<std::uint8_t>(1u << i);
        if (saved[i].frame_based)
            step.frame_based_mask |= static_cast<std::uint8_t>(1u << i);
        step.saved[i] = static_cast<std::uint16_t>(saved[i].offset / 8);
    }
    return true;
}

namespace {

// The two bases of a frame's slots, from the frame's own registers.
struct bases {
    ULONG64 rsp;
    ULONG64 frame;

    // Registers are indexed by context number, so rsp is registers[4]; the frame base is the frame
    // register less its offset, or 0 when there is none.
    bases(const plain_step& step, const DWORD64 (&registers)[16]) noexcept
        : rsp(registers[4]),
          frame(step.frame_register != 0 ? registers[step.frame_register] - step.frame_offset : 0)
    {
    }

    ULONG64 at(bool frame_based, ULONG64 offset) const noexcept { return (frame_based ? frame : rsp) + offset; }
};

} // namespace

integer_registers::integer_registers(const CONTEXT& context) noexcept
{
    std::memcpy(value, &context.Rax, sizeof value);
}

bool agrees(const plain_step& step, const integer_registers& before, const CONTEXT& after,
            const KNONVOLATILE_CONTEXT_POINTERS& pointers) noexcept
{
    const bases base(step, before.value);
    const ULONG64 return_slot = base.at(step.return_frame_based != 0, step.return_offset);
    // The caller's rsp lies just past the return address, 8 bytes above its slot.
    if (after.Rsp != return_slot + 8)
        return false;
    for (unsigned i = 0; i < nonvolatile_count; ++i) {
        const auto reported = reinterpret_cast<std::uintptr_t>(pointers.IntegerContext[nonvolatile_registers[i]]);
        const bool saved = (step.saved_mask >> i & 1) != 0;
        // Each saved register must be reported at exactly the step's slot, and each unsaved one as
        // null.
        if (reported != (saved ? base.at((step.frame_based_mask >> i & 1) != 0, ULONG64{step.saved[i]} * 8) : 0))
            return false;
    }
    return true;
}

bool apply(const plain_step& step, CONTEXT& context, safe_memory& memory) noexcept
{
    // Both bases are taken before any register is replaced, since the frame register may itself be
    // restored.
    const ULONG64 rsp_base = context.Rsp;
    const ULONG64 frame_base =
        step.frame_register != 0 ? integer_register(context, step.frame_register) - step.frame_offset : 0;
    // Only the saved registers are visited: a loop over all eight, deciding for each, costs more in
    // mispredicted branches than the rest of the step.
    DWORD64 values[nonvolatile_count];
    // All reads happen before any write, so a failed read leaves the context unchanged.
    for (unsigned mask = step.saved_mask; mask != 0; mask &= mask - 1) {
        // ctz picks the lowest set bit and `mask &= mask - 1` clears it: mask 0b10001 visits index
        // 0 (rbx), then index 4 (r12).
        const unsigned i = static_cast<unsigned>(__builtin_ctz(mask));
        const ULONG64 base = (step.frame_based_mask >> i & 1) != 0 ? frame_base : rsp_base;
        if (!memory.read(static_cast<std::uintptr_t>(base + ULONG64{step.saved[i]} * 8), values[i]))
            return false;
    }
    const ULONG64 return_slot = (step.return_frame_based != 0 ? frame_base : rsp_base) + step.return_offset;
    DWORD64 return_address;
    if (!memory.read(static_cast<std::uintptr_t>(return_slot), return_address))
        return false;
    for (unsigned mask = step.saved_mask; mask != 0; mask &= mask - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(mask));
        integer_register(context, nonvolatile_registers[i]) = values[i];
    }
    context.Rip = return_address;
    context.Rsp = return_slot + 8;
    return true;
}

} // namespace velto::stacktrace::detail::x64
