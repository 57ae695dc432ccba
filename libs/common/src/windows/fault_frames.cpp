/*
 * Collects the code addresses of a fault's stack into a caller's array, for the exception record
 * given. When the coroutine library is raising a recorded fault again, the frames it recorded come
 * first. The frames walked from the exception's context follow, minus the re-raise's own leading
 * frames and cut off at the first frame inside stop_at. Both helpers are looked up by name in
 * their libraries at run time, and each is skipped when it cannot be found.
 */
#include "fault_frames.hpp"

#include <algorithm>

namespace velto::detail {

namespace {

// The fault that the coroutine library is raising again on this thread, when `exception` is that
// raise.
const raised_fault* raised_by_coroutine(const EXCEPTION_POINTERS& exception) noexcept
{
    using raised_function = const raised_fault* (*)() noexcept;
    const auto raised = loaded_function<raised_function>({L"velto_coroutine.dll", L"velto_coroutine_debug.dll"},
                                              "velto_coroutine_impl_raised_fault");
    const raised_fault* fault = raised != nullptr ? raised() : nullptr;
    // All three must match the current exception; otherwise the recorded fault belongs to some
    // other raise and is ignored.
    if (fault == nullptr || fault->stack_pointer != stack_pointer(*exception.ContextRecord) ||
        fault->code != exception.ExceptionRecord->ExceptionCode ||
        fault->address != exception.ExceptionRecord->ExceptionAddress)
        return nullptr;
    return fault;
}

} // namespace

std::uintptr_t stack_pointer(const CONTEXT& context) noexcept
{
#if defined(_WIN64)
    return context.Rsp;
#else
    return context.Esp;
#endif
}

// With UNCHANGED_REFCOUNT the handle is not counted, so it needs no FreeLibrary. A null or
// unmapped address gives null.
HMODULE module_of(const void* address) noexcept
{
    HMODULE module = nullptr;
    if (address == nullptr ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return nullptr;
    return module;
}

std::size_t fault_frames(const EXCEPTION_POINTERS& exception, const void** out, std::size_t capacity,
                         HMODULE stop_at) noexcept
{
    std::size_t stored = 0;
    HMODULE raiser = nullptr;
    if (const raised_fault* raised = raised_by_coroutine(exception)) {
        // Capped by both the caller's capacity and the length of the recorded frames array.
        stored = std::min(std::min(raised->count, capacity), sizeof raised->frames / sizeof raised->frames[0]);
        std::copy(raised->frames, raised->frames + stored, out);
        raiser = raised->raiser;
    }
    using walk_function = std::size_t (*)(const void*, const void**, std::size_t) noexcept;
    const auto walk = loaded_function<walk_function>({L"velto_stacktrace_dump.dll", L"velto_stacktrace_dump_debug.dll"},
                                          "velto_stacktrace_impl_frames_from_context");
    // With no walker, or with out already full, only the recorded frames are returned.
    if (walk == nullptr || stored == capacity)
        return stored;
    const std::size_t end_of_walk = stored + walk(exception.ContextRecord, out + stored, capacity - stored);
    // A raise again starts in the system's capture of its context and the coroutine library's
    // frames, which are not the program's: its stack goes on with the code that resumed the coroutine.
    std::size_t first = stored;
    if (raiser != nullptr) {
        std::size_t skip = first;
        // At most the first two walked frames outside the raiser are passed over, then every
        // raiser frame after them. For example, walked frames [system, raiser, raiser, program]
        // give skip = stored + 3.
        while (skip < end_of_walk && skip < stored + 2 && module_of(out[skip]) != raiser)
            ++skip;
        while (skip < end_of_walk && module_of(out[skip]) == raiser)
            ++skip;
        // When the frames passed over do not end in the raiser, no raiser frames were found and
        // nothing is dropped.
        if (skip > first && module_of(out[skip - 1]) == raiser)
            first = skip;
    }
    std::size_t end = first;
    // The first frame inside stop_at and everything after it are left out; a null stop_at keeps
    // the whole walk.
    while (end < end_of_walk && (stop_at == nullptr || module_of(out[end]) != stop_at))
        ++end;
    // Moves the kept frames down to directly follow the recorded ones; the destination starts at
    // or before the source, so the forward copy is correct despite the overlap.
    std::copy(out + first, out + end, out + stored);
    return stored + (end - first);
}

} // namespace velto::detail
