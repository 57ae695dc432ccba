// Stack walks from the register context of a structured exception, or of a throw (the recording at
// throw walks every throw's stack). They run inside the exception's filters and handlers, possibly
// after a stack overflow with little stack left, and the stack may be damaged: nothing here
// allocates or keeps large locals, and every read of the stack is checked. How to step from the
// frame at a code address to its caller is kept in a process-wide cache (step_cache.hpp), so that
// the frames of a path walked before cost a few reads each.
#include <velto/stacktrace/detail/frames.hpp>

#include "safe_memory.hpp"
#include "step_cache.hpp"
#if defined(_WIN64)
#include "unwind_codes_x64.hpp"
#else
#include "dwarf_cfi_i386.hpp"
#endif

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velto::stacktrace::detail {

namespace {

native_frame_ptr_t as_frame(std::uintptr_t pc) noexcept
{
    return reinterpret_cast<native_frame_ptr_t>(pc);
}

#if defined(_WIN64)

// RtlVirtualUnwind reads the frame without checks, so what it will read must be known readable
// first: from the frame's stack pointer (or, once the prologue has set it, its frame register) up
// to its return address, as the function's unwind codes describe the frame, chained parts included.
bool unwind_reads_readable(ULONG64 image_base, const RUNTIME_FUNCTION* function, const CONTEXT& context,
                           safe_memory& memory) noexcept
{
    const ULONG64 into_function = context.Rip - (image_base + function->BeginAddress);
    ULONG64 extent = 8; // the return address
    std::uintptr_t frame_base = 0;
    bool has_frame_base = false;
    for (int link = 0; link < 32; ++link) {
        x64::unwind_part part;
        if (!x64::read_part(image_base, *function, memory, part))
            return false;
        const unsigned count = part.count;
        ULONG64 saved_end = 0;
        for (unsigned i = 0; i < count;) {
            const unsigned at = part.at(i);
            const unsigned op = part.op(i);
            const unsigned op_info = part.op_info(i);
            switch (op) {
            case 0: // push of a register
                extent += 8;
                i += 1;
                break;
            case 1: // large allocation
                if (i + (op_info == 0 ? 2 : 3) > count)
                    return false;
                extent += op_info == 0 ? part.u16(i + 1) * 8 : part.u32(i + 1);
                i += op_info == 0 ? 2 : 3;
                break;
            case 2: // small allocation
                extent += op_info * 8 + 8;
                i += 1;
                break;
            case 3: // frame register set
                if (part.frame_register != 0 &&
                    (link > 0 || into_function >= part.prolog_size || at <= into_function)) {
                    DWORD64 value; // the registers are numbered in the order the context stores them
                    std::memcpy(&value, reinterpret_cast<const char*>(&context.Rax) + 8 * part.frame_register,
                                sizeof value);
                    frame_base = static_cast<std::uintptr_t>(value - part.frame_offset);
                    has_frame_base = true;
                }
                i += 1;
                break;
            case 4: // register saved in the frame
            case 8: // SSE register saved in the frame
                if (i + 2 > count)
                    return false;
                saved_end = (std::max)(saved_end, part.u16(i + 1) * (op == 4 ? 8 : 16) + (op == 4 ? 8 : 16));
                i += 2;
                break;
            case 5:
            case 9:
                if (i + 3 > count)
                    return false;
                saved_end = (std::max)(saved_end, part.u32(i + 1) + (op == 5 ? 8 : 16));
                i += 3;
                break;
            case 6: // epilogue description (version 2)
                i += 2;
                break;
            case 10: // machine frame of an interrupt
                extent += op_info == 0 ? 40 : 48;
                i += 1;
                break;
            default:
                return false;
            }
        }
        extent = (std::max)(extent, saved_end);
        if (!part.chained)
            break;
        function = static_cast<const RUNTIME_FUNCTION*>(part.next());
    }
    if (extent > 0x10000000)
        return false;
    const auto size = static_cast<std::size_t>(extent);
    return memory.readable(static_cast<std::uintptr_t>(context.Rsp), size) &&
           (!has_frame_base || memory.readable(frame_base, size));
}

// The steps of the frames walked so far, as plain offsets: a walk over frames seen before reads no
// unwind data and asks the system nothing. A program's distinct call sites rarely fill many slots.
using step_cache_x64 = step_cache<x64::plain_step, 2048>;
step_cache_x64 steps;

// One step to the caller with the function's unwind data, for a frame whose step is not cached;
// learns the step when it is plain and lies in an image. `first`: the walk's first frame, whose
// address is where it stopped (a fault, a raise) rather than a return address.
bool unwind_step(CONTEXT& c, bool first, safe_memory& memory, const step_cache_x64::view& cache) noexcept
{
    const DWORD64 rip = c.Rip;
    // A fault lies in its function; a return address may lie just past the end of the caller's,
    // after a call that does not return. A first address that holds no code is a call to a bad
    // address, which has pushed its return address and nothing else.
    PRUNTIME_FUNCTION function = nullptr;
    ULONG64 image_base = 0;
    if (!first || memory.executable(static_cast<std::uintptr_t>(rip)))
        function = RtlLookupFunctionEntry(first ? rip : rip - 1, &image_base, nullptr);
    const bool cacheable = memory.executable_image(static_cast<std::uintptr_t>(rip));
    if (function == nullptr) {
        // A function without unwind data is a leaf: its return address is on top of the stack.
        DWORD64 return_address;
        if (!memory.read(static_cast<std::uintptr_t>(c.Rsp), return_address))
            return false;
        c.Rip = return_address;
        c.Rsp += 8;
        if (cacheable)
            cache.store(static_cast<std::uintptr_t>(rip), first, x64::leaf_step());
        return true;
    }
    if (!unwind_reads_readable(image_base, function, c, memory))
        return false;
    const x64::integer_registers before(c);
    KNONVOLATILE_CONTEXT_POINTERS pointers{};
    void* handler_data = nullptr;
    ULONG64 establisher = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, rip, function, &c, &handler_data, &establisher, &pointers);
    // Learned only where RtlVirtualUnwind read exactly what the plain step would: not inside an
    // epilogue, say, which it emulates.
    x64::plain_step learned;
    if (cacheable && x64::describe(image_base, rip, *function, memory, learned) &&
        x64::agrees(learned, before, c, pointers))
        cache.store(static_cast<std::uintptr_t>(rip), first, learned);
    return true;
}

std::size_t walk(const CONTEXT& context, native_frame_ptr_t* out, std::size_t capacity) noexcept
{
    CONTEXT c;
    std::memcpy(&c, &context, sizeof c);
    safe_memory memory(static_cast<std::uintptr_t>(c.Rsp));
    const step_cache_x64::view cache(steps);
    std::size_t stored = 0;
    out[stored++] = as_frame(static_cast<std::uintptr_t>(c.Rip));
    x64::plain_step step;
    bool known = cache.find(static_cast<std::uintptr_t>(c.Rip), true, step);
    for (bool first = true; stored < capacity; first = false) {
        const DWORD64 sp = c.Rsp;
        if (known ? !x64::apply(step, c, memory) : !unwind_step(c, first, memory, cache))
            break;
        if (c.Rsp <= sp || c.Rip == 0)
            break;
        // A return address with a cached step lies in the code of an image still loaded.
        known = cache.find(static_cast<std::uintptr_t>(c.Rip), false, step);
        if (!known && !memory.executable(static_cast<std::uintptr_t>(c.Rip)))
            break;
        out[stored++] = as_frame(static_cast<std::uintptr_t>(c.Rip));
    }
    return stored;
}

#else

// The steps of the frames walked so far: a walk over frames seen before searches no call-frame
// information and asks the system nothing. Plain rules in one cache, the rarer others (realigned
// stacks) in a smaller one; a program's distinct call sites rarely fill many slots.
using plain_cache = step_cache<cfi::plain_rules, 2048>;
using kept_cache = step_cache<cfi::kept_rules, 256>;
plain_cache plain_steps;
kept_cache kept_steps;

struct step_caches {
    plain_cache::view plain;
    kept_cache::view kept;
};

// The cached rules of one frame; `what` is nothing when none are cached.
struct cached_rules {
    cfi::learned what = cfi::learned::nothing;
    cfi::plain_rules plain;
    cfi::kept_rules kept;

    void look_up(std::uint32_t pc, bool first, const step_caches& caches) noexcept
    {
        what = caches.plain.find(pc, first, plain)  ? cfi::learned::plain
               : caches.kept.find(pc, first, kept) ? cfi::learned::kept
                                                   : cfi::learned::nothing;
    }

    bool apply(cfi::registers& regs, safe_memory& memory) const noexcept
    {
        return (what == cfi::learned::plain ? cfi::apply(plain, regs, memory) : cfi::apply(kept, regs, memory)) ==
               cfi::step::unwound;
    }
};

// One step of `regs` to the caller with the module's call-frame information, for a frame whose
// rules are not cached; learns them when the frame lies in an image. `first`: the walk's first
// frame, whose address is where it stopped (a fault) rather than a return address.
bool unwind_step(cfi::registers& regs, bool first, safe_memory& memory, const step_caches& caches) noexcept
{
    const std::uint32_t pc = regs.value[cfi::eip];
    const std::uint32_t sp = regs.value[cfi::esp];
    if (first && !memory.executable(pc)) {
        // A first address that holds no code is a call to a bad address, which has pushed its
        // return address and nothing else.
        std::uint32_t return_address;
        if (!memory.read(sp, return_address))
            return false;
        regs.known &= ~(1u << cfi::eax | 1u << cfi::ecx | 1u << cfi::edx);
        regs.set(cfi::eip, return_address);
        regs.set(cfi::esp, sp + 4);
        return true;
    }
    // A fault lies in its function; a return address may lie just past the end of the caller's,
    // after a call that does not return.
    cfi::plain_rules plain;
    cfi::kept_rules kept;
    cfi::learned what;
    if (cfi::unwind(regs, first ? pc : pc - 1, memory, plain, kept, what) != cfi::step::unwound)
        return false;
    if (what != cfi::learned::nothing && memory.executable_image(pc)) {
        if (what == cfi::learned::plain)
            caches.plain.store(pc, first, plain);
        else
            caches.kept.store(pc, first, kept);
    }
    return true;
}

std::size_t walk(const CONTEXT& context, native_frame_ptr_t* out, std::size_t capacity) noexcept
{
    cfi::registers regs{};
    regs.set(cfi::eax, context.Eax);
    regs.set(cfi::ecx, context.Ecx);
    regs.set(cfi::edx, context.Edx);
    regs.set(cfi::ebx, context.Ebx);
    regs.set(cfi::esp, context.Esp);
    regs.set(cfi::ebp, context.Ebp);
    regs.set(cfi::esi, context.Esi);
    regs.set(cfi::edi, context.Edi);
    regs.set(cfi::eip, context.Eip);
    safe_memory memory(context.Esp);
    const step_caches caches{plain_cache::view(plain_steps), kept_cache::view(kept_steps)};
    std::size_t stored = 0;
    out[stored++] = as_frame(context.Eip);
    cached_rules rules;
    rules.look_up(context.Eip, true, caches);
    // Each step turns `regs` into the caller's registers; a walk that cannot go on stops with them.
    for (bool first = true; stored < capacity; first = false) {
        const std::uint32_t sp = regs.value[cfi::esp];
        if (rules.what != cfi::learned::nothing ? !rules.apply(regs, memory) : !unwind_step(regs, first, memory, caches))
            break;
        if (!regs.has(cfi::eip) || regs.value[cfi::esp] <= sp || regs.value[cfi::eip] == 0)
            break;
        // A return address with cached rules lies in the code of an image still loaded.
        rules.look_up(regs.value[cfi::eip], false, caches);
        if (rules.what == cfi::learned::nothing && !memory.executable(regs.value[cfi::eip]))
            break;
        out[stored++] = as_frame(regs.value[cfi::eip]);
    }
    return stored;
}

#endif

} // namespace

} // namespace velto::stacktrace::detail

extern "C" std::size_t velto_stacktrace_impl_frames_from_context(const void* context,
                                                                 velto::stacktrace::native_frame_ptr_t* out,
                                                                 std::size_t capacity) noexcept
{
    if (context == nullptr || out == nullptr || capacity == 0)
        return 0;
    return velto::stacktrace::detail::walk(*static_cast<const CONTEXT*>(context), out, capacity);
}
