/*
 * Finds, at run time, functions of the stack-trace libraries the program may have loaded, and
 * turns what they give into plain values for reports. frames_at_throw copies the addresses
 * recorded at the throw into a vector. stack_text hands such addresses, as frame objects, to the
 * resolution back end's text function. Either gives an empty result when its function is not
 * found.
 */
#include "stack_libraries.hpp"

#include "fault_frames.hpp"

#include <velto/stacktrace/frame.hpp>

namespace velto::detail {

std::vector<const void*> frames_at_throw()
{
    using at_throw_function = const void* const* (*)() noexcept;
    const auto at_throw = loaded_function<at_throw_function>(
        {L"velto_stacktrace_from_exception.dll", L"velto_stacktrace_from_exception_debug.dll"},
        "velto_stacktrace_impl_current_exception_stacktrace");
    std::vector<const void*> frames;
    // The block ends at its first null entry; a null block, like a null function, leaves the
    // vector empty.
    if (at_throw != nullptr)
        if (const void* const* block = at_throw())
            for (; *block != nullptr; ++block)
                frames.push_back(*block);
    return frames;
}

std::string stack_text(const std::vector<const void*>& frames)
{
    // velto::stacktrace::detail::to_string_with_inlined_calls(const frame*, std::size_t), by its C++
    // name: a report's stack is mostly of optimised code, whose functions are often inlined.
    using text_function = std::string (*)(const velto::stacktrace::frame*, std::size_t);
#if defined(_WIN64)
    constexpr const char* name = "_ZN5velto10stacktrace6detail28to_string_with_inlined_callsB5cxx11EPKNS0_5frameEy";
#else
    constexpr const char* name = "_ZN5velto10stacktrace6detail28to_string_with_inlined_callsB5cxx11EPKNS0_5frameEj";
#endif
    const auto text =
        loaded_function<text_function>({L"velto_stacktrace_windbg.dll", L"velto_stacktrace_windbg_cached.dll"}, name);
    // Checked before building frames, so a missing back end or an empty stack costs no allocation.
    if (text == nullptr || frames.empty())
        return std::string();
    // A frame is its address alone.
    static_assert(sizeof(velto::stacktrace::frame) == sizeof(const void*), "a frame holds one address");
    // Each frame is built from one address, so the array goes over as a plain pointer and count.
    const std::vector<velto::stacktrace::frame> as_frames(frames.begin(), frames.end());
    return text(as_frames.data(), as_frames.size());
}

} // namespace velto::detail
