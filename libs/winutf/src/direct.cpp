#include <velto/winutf/direct.hpp>

#include <velto/winutf/utf.hpp>

#include "windows/file_name.hpp"

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <direct.h>
#include <memory>

namespace velto::winutf {

namespace {

using detail::file_name;
using detail::invalid_utf8;

// Runs call on the UTF-16 name, or fails with the reason the name was refused.
template <class Call>
int with_name(const char* path, Call call)
{
    const file_name name(path, invalid_utf8::refuse);
    if (name.get() == nullptr) {
        errno = name.error();
        return -1;
    }
    return call(name.get());
}

struct c_free {
    void operator()(wchar_t* p) const noexcept { std::free(p); }
};

} // namespace

int mkdir(const char* path)
{
    return with_name(path, [](const wchar_t* name) { return _wmkdir(name); });
}

int rmdir(const char* path)
{
    return with_name(path, [](const wchar_t* name) { return _wrmdir(name); });
}

int chdir(const char* path)
{
    return with_name(path, [](const wchar_t* name) { return _wchdir(name); });
}

char* getcwd(char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0) {
        errno = EINVAL;
        return nullptr;
    }
    // The run-time sizes the wide result itself (and sets errno when it cannot).
    const std::unique_ptr<wchar_t, c_free> wide(_wgetcwd(nullptr, 0));
    if (!wide)
        return nullptr;
    const wchar_t* const first = wide.get();
    if (detail::convert_to_buffer(buffer, size, first, first + std::wcslen(first)) == nullptr) {
        errno = ERANGE;
        return nullptr;
    }
    return buffer;
}

} // namespace velto::winutf
