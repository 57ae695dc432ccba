// A UTF-8 file name as the wide functions take it. Every function of the layer that takes a file name
// goes through this, so the two rules below hold for all of them:
// - invalid UTF-8 is either replaced (U+FFFD, the C wrappers' documented rule) or refused (the
//   directory functions and the streams: a replaced name could name another, existing file);
// - a long absolute name gets the extended-length form (\\?\C:\... or \\?\UNC\server\share\...), which
//   the Win32 file functions need beyond MAX_PATH. That form is taken verbatim, so the name is first
//   normalised as the platform would ('/' to '\', "." and ".." resolved, trailing dots and spaces).
#ifndef VELTO_LIBS_WINUTF_SRC_WINDOWS_FILE_NAME_HPP
#define VELTO_LIBS_WINUTF_SRC_WINDOWS_FILE_NAME_HPP

#include <velto/winutf/stackstring.hpp>

#include <cstddef>
#include <memory>

namespace velto::winutf::detail {

enum class invalid_utf8 { replace, refuse };

class file_name {
public:
    // With refuse, a null name (EINVAL), an empty one (ENOENT) and invalid UTF-8 (EILSEQ) give no
    // name; with replace, a null name stays null and an empty one is passed on.
    file_name(const char* utf8, invalid_utf8 rule);

    file_name(const file_name&) = delete;
    file_name& operator=(const file_name&) = delete;

    // Null for a null name or a refused one. Valid while the object lives.
    const wchar_t* get() const noexcept { return name_; }
    // 0, or the errno value of a refused name.
    int error() const noexcept { return error_; }

private:
    wide_stackstring converted_;
    std::unique_ptr<wchar_t[]> extended_;
    const wchar_t* name_ = nullptr;
    int error_ = 0;
};

// Names at least this long are made extended-length: CreateDirectoryW's limit, MAX_PATH less room for
// an 8.3 name, is the lowest of the file functions'.
constexpr std::size_t extended_length_from = 248;

} // namespace velto::winutf::detail

#endif // VELTO_LIBS_WINUTF_SRC_WINDOWS_FILE_NAME_HPP
