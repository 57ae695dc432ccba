// Readable names of types from the run-time type information.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_TYPE_NAME_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_TYPE_NAME_HPP

#include <string>
#include <typeinfo>

namespace velto::detail {

// The name as the C++ run-time's type information gives it (mangled), without the mark that GCC puts
// in front of the names of types with internal linkage.
const char* raw_type_name(const std::type_info& type) noexcept;

// The demangled name ("std::runtime_error"); the raw name when it cannot be demangled.
std::string readable_type_name(const std::type_info& type);

} // namespace velto::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_TYPE_NAME_HPP
