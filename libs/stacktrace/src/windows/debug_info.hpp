// Resolution from a module's own debug information, for the frames that the debugging engine
// cannot name: GCC writes DWARF, which the platform's engine does not read (and under Wine the
// engine names nothing at all). The reading is done by libbacktrace; each module's information is
// read on first need and kept for the life of the process.
#ifndef VELTO_LIBS_STACKTRACE_SRC_WINDOWS_DEBUG_INFO_HPP
#define VELTO_LIBS_STACKTRACE_SRC_WINDOWS_DEBUG_INFO_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velto::stacktrace::detail {

// What a module's debug information says about one address; empty fields and line 0 are unknown.
struct debug_info_answer {
    std::string function;  // demangled, from the symbol table or else the DWARF information
    std::string file;
    std::size_t line = 0;
    std::string module;    // the module's image path in UTF-8
};

// Describes `address`, a return address, from the debug information of the loaded module that
// contains it; null when no module does. Answers are kept per address for as long as the process's
// modules stay as they are (see module_epoch.hpp), so a trace resolved again costs a look-up.
// Safe to call from any thread.
std::shared_ptr<const debug_info_answer> describe_from_debug_info(const void* address);

// The functions whose code lies at `address`, innermost first: each function inlined there with its
// line, then the function of the frame itself with the line of the call it makes. One entry where
// nothing is inlined; none without debug information or without a module.
std::vector<debug_info_answer> describe_inlined_calls(const void* address);

} // namespace velto::stacktrace::detail

#endif // VELTO_LIBS_STACKTRACE_SRC_WINDOWS_DEBUG_INFO_HPP
