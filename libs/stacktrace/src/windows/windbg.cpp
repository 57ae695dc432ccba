// Resolution through one debugging engine for the whole process. The engine is not safe for use by
// several threads at once, so every exported function holds the engine lock from before it looks at
// the engine until its result is complete.
#include "engine.hpp"

#include <velto/stacktrace/frame.hpp>

#include <windows.h>

namespace velto::stacktrace {

namespace {

SRWLOCK engine_lock = SRWLOCK_INIT;

class engine_guard {
public:
    engine_guard() noexcept { AcquireSRWLockExclusive(&engine_lock); }
    engine_guard(const engine_guard&) = delete;
    engine_guard& operator=(const engine_guard&) = delete;
    ~engine_guard() { ReleaseSRWLockExclusive(&engine_lock); }
};

// Made on first use (under the lock) and destroyed, releasing the engine, by the run-time's exit
// handlers.
IDebugSymbols* process_engine() noexcept
{
    static detail::engine_holder holder;
    return holder.get();
}

} // namespace

std::string frame::name() const
{
    const engine_guard guard;
    return detail::symbol_name(process_engine(), address_);
}

std::string frame::source_file() const
{
    const engine_guard guard;
    return detail::source_location(process_engine(), address_).first;
}

std::size_t frame::source_line() const
{
    const engine_guard guard;
    return detail::source_line(process_engine(), address_);
}

std::string to_string(const frame& f)
{
    const engine_guard guard;
    std::string text;
    detail::append_frame_text(text, process_engine(), f.address());
    return text;
}

std::string detail::to_string(const frame* frames, std::size_t count)
{
    const engine_guard guard;
    return detail::trace_text(process_engine(), frames, count);
}

std::string detail::to_string_with_inlined_calls(const frame* frames, std::size_t count)
{
    const engine_guard guard;
    return detail::trace_text_with_inlined_calls(process_engine(), frames, count);
}

} // namespace velto::stacktrace
