// Directory functions of the C run-time with UTF-8 names: make, remove, change to and read the
// current directory. Results and errno are those of the run-time's wide functions (_wmkdir, _wrmdir,
// _wchdir, _wgetcwd), with three differences that keep a bad name from reaching another directory or
// the platform: invalid UTF-8 fails with EILSEQ (nothing is touched; the name is not passed on with
// U+FFFD as fopen does), a null name with EINVAL and an empty one with ENOENT. Long absolute names
// work as in cstdio.hpp; the platform itself limits the current directory to MAX_PATH.
#ifndef VELTO_WINUTF_DIRECT_HPP
#define VELTO_WINUTF_DIRECT_HPP

#include <velto/winutf/config.hpp>

#include <cstddef>

namespace velto::winutf {

// 0, or -1 with errno set (EEXIST, ENOENT, EILSEQ, ...).
VELTO_WINUTF_DECL int mkdir(const char* path);
// 0, or -1 with errno set (ENOTEMPTY, ENOENT, EACCES, EILSEQ, ...).
VELTO_WINUTF_DECL int rmdir(const char* path);
// 0, or -1 with errno set.
VELTO_WINUTF_DECL int chdir(const char* path);

// The current directory in UTF-8 in buffer, which holds size bytes including the terminator; returns
// buffer, or null with errno ERANGE when it does not fit. Unlike the C function it never allocates: a
// null buffer or a size of 0 fails with EINVAL. velto::winutf::current_directory (directory.hpp)
// returns a std::string.
VELTO_WINUTF_DECL char* getcwd(char* buffer, std::size_t size);

} // namespace velto::winutf

#endif // VELTO_WINUTF_DIRECT_HPP
