// Resolution through one debugging engine per thread: no lock, each thread creates, uses and (when
// it ends) releases its own.
#include "engine.hpp"

#include <velto/stacktrace/frame.hpp>

namespace velto::stacktrace {

namespace {

IDebugSymbols* thread_engine() noexcept
{
    thread_local detail::engine_holder holder;
    return holder.get();
}

} // namespace

std::string frame::name() const
{
    return detail::symbol_name(thread_engine(), address_, nullptr);
}

std::string frame::source_file() const
{
    return detail::source_location(thread_engine(), address_).first;
}

std::size_t frame::source_line() const
{
    return detail::source_line(thread_engine(), address_);
}

std::string to_string(const frame& f)
{
    std::string text;
    detail::append_frame_text(text, thread_engine(), f.address());
    return text;
}

std::string detail::to_string(const frame* frames, std::size_t count)
{
    return detail::trace_text(thread_engine(), frames, count);
}

} // namespace velto::stacktrace
