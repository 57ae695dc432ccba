#include <velto/winutf/cstdio.hpp>

#include <velto/winutf/stackstring.hpp>

#include <cerrno>
#include <wchar.h>

namespace velto::winutf {

// The record sizes callers pass to detail::stat. Both records hold 64-bit time stamps, so the sizes
// are the same on i686 and x86_64.
static_assert(sizeof(struct _stat64) == 56, "struct _stat64 is 56 bytes");
static_assert(sizeof(struct _stat64i32) == 48, "struct _stat64i32 is 48 bytes");

std::FILE* fopen(const char* file_name, const char* mode)
{
    const wide_stackstring name(file_name);
    const short_wide_stackstring wide_mode(mode);
    return detail::wfopen(name.get(), wide_mode.get());
}

std::FILE* freopen(const char* file_name, const char* mode, std::FILE* stream)
{
    const wide_stackstring name(file_name);
    const short_wide_stackstring wide_mode(mode);
    return _wfreopen(name.get(), wide_mode.get(), stream);
}

int remove(const char* file_name)
{
    const wide_stackstring name(file_name);
    return _wremove(name.get());
}

int rename(const char* old_name, const char* new_name)
{
    const wide_stackstring from(old_name);
    const wide_stackstring to(new_name);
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
    const wide_stackstring name(path);
    return _wstat64(name.get(), buffer);
}

int stat(const char* path, struct _stat64i32* buffer, std::size_t buffer_size)
{
    if (buffer_size != sizeof(struct _stat64i32)) {
        errno = EINVAL;
        return EINVAL;
    }
    const wide_stackstring name(path);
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
