// The invalid-parameter setters of the loaded C run-time libraries, found by asking every loaded
// module and kept until the set of loaded modules changes.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_RUNTIME_SETTERS_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_RUNTIME_SETTERS_HPP

#include "invalid_parameter.hpp"

#include <cstddef>

namespace velto::detail {

// Stores the setter of each loaded run-time that validates parameters, each once, and returns how
// many.
std::size_t runtime_setters(invalid_parameter_setter (&setters)[max_runtimes]) noexcept;

} // namespace velto::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_RUNTIME_SETTERS_HPP
