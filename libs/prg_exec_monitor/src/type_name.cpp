/*
 * Gives readable type names for reports by demangling through the C++ ABI, and falls back to the
 * raw name.
 */
#include "type_name.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace velto::detail {

const char* raw_type_name(const std::type_info& type) noexcept
{
    const char* name = type.name();
    return *name == '*' ? name + 1 : name;
}

std::string readable_type_name(const std::type_info& type)
{
    const char* raw = raw_type_name(type);
    int status = 0;
    // __cxa_demangle returns memory allocated with malloc, so std::free releases it; status 0
    // means the demangling succeeded.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(raw);
}

} // namespace velto::detail
