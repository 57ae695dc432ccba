// What the stack-trace libraries give the monitor's reports where the program has loaded them. The
// monitor links none of them: a program chooses its stack-trace behaviour by what it links, and the
// monitor uses what is there.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_STACK_LIBRARIES_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_STACK_LIBRARIES_HPP

#include <cstddef>
#include <string>
#include <vector>

namespace velto::detail {

// The frames recorded when the exception that this thread is handling was thrown (by
// velto_stacktrace_from_exception); empty when none were.
std::vector<const void*> frames_at_throw();

// The frames as numbered lines with names, files and lines, by the resolution back end the program
// links (velto_stacktrace_windbg or _windbg_cached); empty without one.
std::string stack_text(const std::vector<const void*>& frames);

} // namespace velto::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_STACK_LIBRARIES_HPP
