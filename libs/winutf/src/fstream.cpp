/*
 * Turns a UTF-8 file name into the wide string the streams open, refusing null, empty or malformed
 * names.
 */
#include <velto/winutf/fstream.hpp>

#include "windows/file_name.hpp"

#include <cerrno>

namespace velto::winutf::detail {

std::wstring wide_file_name(const char* utf8_name)
{
    const file_name name(utf8_name, invalid_utf8::refuse);
    if (name.get() == nullptr) {
        errno = name.error();
        // A refused name gives an empty string, with errno holding the reason.
        return std::wstring();
    }
    return name.get();
}

} // namespace velto::winutf::detail
