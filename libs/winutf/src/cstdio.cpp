#include <velto/winutf/cstdio.hpp>

#include <velto/winutf/stackstring.hpp>

#include "windows/file_name.hpp"

#include <cerrno>
#include <wchar.h>

namespace velto::winutf {

// The record sizes callers pass to detail::stat. Both records hold 64-bit time stamps, so the sizes
// are the same on i686 and x86_64.
static_assert(sizeof(struct _stat64) == 56, "struct _stat64 is 56 bytes");
static_assert(sizeof(struct _stat64i32) == 48, "struct _stat64i32 is 48 bytes");

// The C wrappers keep their documented rule for invalid UTF-8: U+FFFD in its place (refusing would
// change what existing callers get). A null name is passed on as null.
using detail::file_name;
using detail::invalid_utf8;

std::FILE* fopen(const char* utf8_name, const char* mode)
{
    const file_name name(utf8_name, invalid_utf8::replace);
    const short_wide_stackstring wide_mode(mode);
    return detail::wfopen(name.get(), wide_mode.get());
}

std::FILE* freopen(const char* utf8_name, const char* mode, std::FILE* stream)
{
    const file_name name(utf8_name, invalid_utf8::replace);
    const short_wide_stackstring wide_mode(mode);
    return _wfreopen(name.get(), wide_mode.get(), stream);
}

int remove(const char* utf8_name)
{
    const file_name name(utf8_name, invalid_utf8::replace);
    return _wremove(name.get());
}

int rename(const char* old_name, const char* new_name)
{
    const file_name from(old_name, invalid_utf8::replace);
    const file_name to(new_name, invalid_utf8::replace);
    return _wrename(from.get(), to.get());
}

namespace detail {

std::FILE* wfopen(const wchar_t* file_name, const wchar_t* mode)
{
    return _wfopen(file_name, mode);
}

int stat(const char* path, struct _stat64* buffer, std::size_t buffer_size)
{
    if (buffer_size != sizeof(struct _stat64)) {
        errno = EINVAL;
        return EINVAL;
    }
    const file_name name(path, invalid_utf8::replace);
    return _wstat64(name.get(), buffer);
}

int stat(const char* path, struct _stat64i32* buffer, std::size_t buffer_size)
{
    if (buffer_size != sizeof(struct _stat64i32)) {
        errno = EINVAL;
        return EINVAL;
    }
    const file_name name(path, invalid_utf8::replace);
    return _wstat64i32(name.get(), buffer);
}

int fseek(std::FILE* stream, std::int64_t offset, int origin)
{
    return _fseeki64(stream, offset, origin);
}

std::streampos ftell(std::FILE* stream)
{
    return std::streampos(static_cast<std::streamoff>(_ftelli64(stream)));
}

} // namespace detail

} // namespace velto::winutf
