// The diagnostic text of a velto::exception: where it was thrown, its dynamic type, its what() text and
// the information records attached to it.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_DIAGNOSTIC_INFORMATION_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_DIAGNOSTIC_INFORMATION_HPP

#include <velto/exception/exception.hpp>

#include <string>

namespace velto::detail {

// Gives e an information store if it has none, and leaves the text in it.
std::string diagnostic_information(const velto::exception& e);

} // namespace velto::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_DIAGNOSTIC_INFORMATION_HPP
