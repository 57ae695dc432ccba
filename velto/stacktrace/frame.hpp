// One frame of a stack trace: a code address whose function name, source file and line come from
// the resolution back end that the application links (velto_stacktrace_windbg,
// velto_stacktrace_windbg_cached or velto_stacktrace_noop).
#ifndef VELTO_STACKTRACE_FRAME_HPP
#define VELTO_STACKTRACE_FRAME_HPP

#include <velto/stacktrace/config.hpp>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

namespace velto::stacktrace {

// A code address as the capture functions store it.
using native_frame_ptr_t = const void*;

class frame {
public:
    constexpr frame() noexcept = default;
    constexpr explicit frame(native_frame_ptr_t address) noexcept : address_(address) {}

    constexpr native_frame_ptr_t address() const noexcept { return address_; }
    constexpr bool empty() const noexcept { return address_ == nullptr; }

    // The function name of the address, or an empty string when it is unknown.
    VELTO_STACKTRACE_DECL std::string name() const;
    // The source file of the address, or an empty string when it is unknown.
    VELTO_STACKTRACE_DECL std::string source_file() const;
    // The source line of the address, or 0 when it is unknown.
    VELTO_STACKTRACE_DECL std::size_t source_line() const;

    friend constexpr bool operator==(frame a, frame b) noexcept { return a.address_ == b.address_; }
    friend constexpr bool operator!=(frame a, frame b) noexcept { return a.address_ != b.address_; }
    friend constexpr bool operator<(frame a, frame b) noexcept
    {
        return std::less<native_frame_ptr_t>()(a.address_, b.address_);
    }

private:
    native_frame_ptr_t address_ = nullptr;
};

// The frame as one line of text without its line feed: the function name or the hexadecimal offset
// of the address in its module, then " at file:line" or " in module". Empty when the back end has
// no engine.
VELTO_STACKTRACE_DECL std::string to_string(const frame& f);

inline std::ostream& operator<<(std::ostream& os, const frame& f)
{
    return os << to_string(f);
}

namespace detail {

// The numbered text of `count` frames, one line each (" 0# ...", " 1# ...", ..., "10# ...").
VELTO_STACKTRACE_DECL std::string to_string(const frame* frames, std::size_t count);

// The same text, but a frame that holds inlined code (an optimised build) gets a line for each
// function inlined there, innermost first and marked " (inlined)", then one for the frame's own
// function, all from the modules' debug information: what the execution monitor prints.
VELTO_STACKTRACE_DECL std::string to_string_with_inlined_calls(const frame* frames, std::size_t count);

} // namespace detail

} // namespace velto::stacktrace

template <>
struct std::hash<velto::stacktrace::frame> {
    std::size_t operator()(velto::stacktrace::frame f) const noexcept
    {
        return std::hash<velto::stacktrace::native_frame_ptr_t>()(f.address());
    }
};

#endif // VELTO_STACKTRACE_FRAME_HPP
