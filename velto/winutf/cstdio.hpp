// File functions of the C run-time that take UTF-8 names and modes. Each converts its text arguments
// to UTF-16 and returns the result of the run-time's wide function unchanged (errno included); invalid
// UTF-8 is passed on with U+FFFD in its place, and a null argument is passed on as null. An absolute
// name of 248 characters or more is passed in its extended-length form (\\?\C:\..., normalised
// first), so that deep trees work beyond MAX_PATH.
#ifndef VELTO_WINUTF_CSTDIO_HPP
#define VELTO_WINUTF_CSTDIO_HPP

#include <velto/winutf/config.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ios>
#include <sys/stat.h>

namespace velto::winutf {

VELTO_WINUTF_DECL std::FILE* fopen(const char* file_name, const char* mode);
VELTO_WINUTF_DECL std::FILE* freopen(const char* file_name, const char* mode, std::FILE* stream);
VELTO_WINUTF_DECL int remove(const char* file_name);
VELTO_WINUTF_DECL int rename(const char* old_name, const char* new_name);

namespace detail {

VELTO_WINUTF_DECL std::FILE* wfopen(const wchar_t* file_name, const wchar_t* mode);

// buffer_size is the size of the caller's record: a record of another layout is refused with EINVAL
// (errno set, EINVAL returned) instead of being overwritten.
VELTO_WINUTF_DECL int stat(const char* path, struct _stat64* buffer, std::size_t buffer_size);
VELTO_WINUTF_DECL int stat(const char* path, struct _stat64i32* buffer, std::size_t buffer_size);

// 64-bit positions: files beyond 2 GiB.
VELTO_WINUTF_DECL int fseek(std::FILE* stream, std::int64_t offset, int origin);
VELTO_WINUTF_DECL std::streampos ftell(std::FILE* stream); // -1 on failure

} // namespace detail

inline int stat(const char* path, struct _stat64* buffer)
{
    return detail::stat(path, buffer, sizeof *buffer);
}

inline int stat(const char* path, struct _stat64i32* buffer)
{
    return detail::stat(path, buffer, sizeof *buffer);
}

inline int fseek(std::FILE* stream, std::int64_t offset, int origin)
{
    return detail::fseek(stream, offset, origin);
}

inline std::streampos ftell(std::FILE* stream)
{
    return detail::ftell(stream);
}

} // namespace velto::winutf

#endif // VELTO_WINUTF_CSTDIO_HPP
