// Resolution through the platform debugging engine, shared by the two engine back ends. They differ
// only in who owns an engine_holder and whether a lock guards it; every function below takes the
// engine they obtained and answers with nothing when it is null.
#ifndef VELTO_LIBS_STACKTRACE_SRC_WINDOWS_ENGINE_HPP
#define VELTO_LIBS_STACKTRACE_SRC_WINDOWS_ENGINE_HPP

#include <velto/stacktrace/frame.hpp>

#include <cstddef>
#include <string>
#include <utility>

struct IDebugSymbols;

namespace velto::stacktrace::detail {

// One debugging engine attached to this process without stopping it. Creation happens on the first
// get() and is retried by every later get() while it fails; the destructor releases the engine.
class engine_holder {
public:
    engine_holder() noexcept = default;
    engine_holder(const engine_holder&) = delete;
    engine_holder& operator=(const engine_holder&) = delete;
    ~engine_holder();

    // The engine's symbol interface, or null when it cannot be created.
    IDebugSymbols* get() noexcept;

private:
    IDebugSymbols* symbols_ = nullptr;
};

// Each answer is the engine's; what the engine leaves unknown comes from the debug information of
// the module containing the address, when it has some.

// The function name at `address` ("module!function" less its module part).
std::string symbol_name(IDebugSymbols* engine, const void* address);

// The source file and line of `address`: empty and 0 when unknown.
std::pair<std::string, std::size_t> source_location(IDebugSymbols* engine, const void* address);

std::size_t source_line(IDebugSymbols* engine, const void* address);

// Appends the frame's text: name or hexadecimal offset in its module, then " at file:line" or
// " in module".
void append_frame_text(std::string& out, IDebugSymbols* engine, const void* address);

// The numbered lines of a whole trace.
std::string trace_text(IDebugSymbols* engine, const frame* frames, std::size_t count);

// The same, where a frame holds inlined code with a line for each function inlined there, innermost
// first, before the frame's own function.
std::string trace_text_with_inlined_calls(IDebugSymbols* engine, const frame* frames, std::size_t count);

} // namespace velto::stacktrace::detail

#endif // VELTO_LIBS_STACKTRACE_SRC_WINDOWS_ENGINE_HPP
