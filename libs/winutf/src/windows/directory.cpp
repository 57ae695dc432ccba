#include <velto/winutf/directory.hpp>

#include <velto/system/system_error.hpp>
#include <velto/throw_exception.hpp>
#include <velto/winutf/convert.hpp>
#include <velto/winutf/utf.hpp>

#include "file_name.hpp"

#include <cerrno>
#include <cwchar>
#include <string>
#include <utility>

#include <windows.h>

namespace velto::winutf {

namespace detail {

// The state copies of an iterator share: the platform listing and the entry it is on.
struct directory_listing {
    explicit directory_listing(std::string directory) : path(std::move(directory)) {}

    directory_listing(const directory_listing&) = delete;
    directory_listing& operator=(const directory_listing&) = delete;

    ~directory_listing() { close(); }

    void close() noexcept
    {
        if (handle != INVALID_HANDLE_VALUE)
            FindClose(handle);
        handle = INVALID_HANDLE_VALUE;
    }

    std::string path; // as given, for messages
    HANDLE handle = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW found;
    directory_entry entry;
};

} // namespace detail

namespace {

void clear_unless_throw_request(system::error_code& ec) noexcept
{
    if (!system::is_throw_request(ec))
        ec.clear();
}

// The error_code& convention: throw when asked to, else store the error.
void report(system::error_code& ec, int value, const system::error_category& category, const char* what,
            const char* path)
{
    if (system::is_throw_request(ec)) {
        std::string prefix = what;
        if (path != nullptr) {
            prefix += " \"";
            prefix += path;
            prefix += '"';
        }
        velto::throw_wrapped(system::system_error(value, category, prefix));
    }
    ec.assign(value, category);
}

file_clock::time_point to_time_point(const FILETIME& t) noexcept
{
    const auto ticks = static_cast<file_clock::rep>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32)
                                                    | t.dwLowDateTime);
    return file_clock::time_point(file_clock::duration(ticks));
}

bool is_dot_or_dot_dot(const wchar_t* name) noexcept
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

constexpr char open_failed[] = "velto::winutf::directory_iterator: cannot list";
constexpr char next_failed[] = "velto::winutf::directory_iterator: cannot read on in";

} // namespace

directory_iterator::directory_iterator() noexcept = default;

directory_iterator::directory_iterator(const char* path)
{
    open(path, system::throw_request());
}

directory_iterator::directory_iterator(const char* path, system::error_code& ec)
{
    open(path, ec);
}

directory_iterator::directory_iterator(const directory_iterator& other) noexcept = default;
directory_iterator::directory_iterator(directory_iterator&& other) noexcept = default;
directory_iterator& directory_iterator::operator=(const directory_iterator& other) noexcept = default;
directory_iterator& directory_iterator::operator=(directory_iterator&& other) noexcept = default;
directory_iterator::~directory_iterator() = default;

directory_iterator& directory_iterator::operator++()
{
    return increment(system::throw_request());
}

directory_iterator& directory_iterator::increment(system::error_code& ec)
{
    if (listing_)
        advance(ec);
    else
        clear_unless_throw_request(ec);
    return *this;
}

void directory_iterator::open(const char* path, system::error_code& ec)
{
    if (path == nullptr)
        return report(ec, EINVAL, system::generic_category(), open_failed, "(null)");
    if (*path == '\0')
        return report(ec, ENOENT, system::generic_category(), open_failed, path);
    std::string pattern = path;
    const char last = pattern.back();
    // "C:" lists the drive's current directory, as the platform reads "C:*".
    pattern += last == '\\' || last == '/' || last == ':' ? "*" : "\\*";
    const detail::file_name name(pattern.c_str(), detail::invalid_utf8::refuse);
    if (name.get() == nullptr)
        return report(ec, name.error(), system::generic_category(), open_failed, path);

    auto listing = std::make_shared<detail::directory_listing>(path);
    // The basic information level skips the short 8.3 name, which the entries do not offer; a large
    // fetch asks for many entries per request to the file system.
    listing->handle = FindFirstFileExW(name.get(), FindExInfoBasic, &listing->found, FindExSearchNameMatch,
                                       nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (listing->handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Nothing matched "*": a directory without even "." and "..", such as an empty drive root.
        // Anything else that answers so is not a directory.
        if (error == ERROR_FILE_NOT_FOUND) {
            const std::wstring directory(name.get(), std::wcslen(name.get()) - 1);
            const DWORD attributes = GetFileAttributesW(directory.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                return clear_unless_throw_request(ec);
        }
        return report(ec, static_cast<int>(error), system::system_category(), open_failed, path);
    }
    listing_ = std::move(listing);
    entry_ = &listing_->entry;
    if (is_dot_or_dot_dot(listing_->found.cFileName))
        return advance(ec);
    take_found();
    clear_unless_throw_request(ec);
}

void directory_iterator::advance(system::error_code& ec)
{
    detail::directory_listing& listing = *listing_;
    do {
        if (!FindNextFileW(listing.handle, &listing.found)) {
            const DWORD error = GetLastError();
            // The handle goes now, also while other copies of the iterator live on: they are past
            // their use, as copies of an input iterator are once one of them moves.
            listing.close();
            const std::shared_ptr<detail::directory_listing> keep = std::move(listing_);
            entry_ = nullptr;
            if (error == ERROR_NO_MORE_FILES)
                return clear_unless_throw_request(ec);
            return report(ec, static_cast<int>(error), system::system_category(), next_failed,
                          keep->path.c_str());
        }
    } while (is_dot_or_dot_dot(listing.found.cFileName));
    take_found();
    clear_unless_throw_request(ec);
}

void directory_iterator::take_found()
{
    const WIN32_FIND_DATAW& found = listing_->found;
    directory_entry& entry = listing_->entry;
    const wchar_t* first = found.cFileName;
    const wchar_t* const last = first + std::wcslen(first);
    // Room for three bytes a unit and the fourth byte the unchecked conversion may store.
    entry.name_.resize(3 * static_cast<std::size_t>(last - first) + 1);
    const char* const end = detail::utf16_to_utf8_unchecked(entry.name_.data(), first, last, last);
    entry.name_.resize(static_cast<std::size_t>(end - entry.name_.data()));
    entry.attributes_ = found.dwFileAttributes;
    entry.size_ = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    entry.creation_time_ = to_time_point(found.ftCreationTime);
    entry.last_access_time_ = to_time_point(found.ftLastAccessTime);
    entry.last_write_time_ = to_time_point(found.ftLastWriteTime);
}

std::string current_directory()
{
    return current_directory(system::throw_request());
}

std::string current_directory(system::error_code& ec)
{
    std::wstring wide;
    DWORD size = GetCurrentDirectoryW(0, nullptr); // terminator included
    for (;;) {
        if (size == 0) {
            report(ec, static_cast<int>(GetLastError()), system::system_category(),
                   "velto::winutf::current_directory", nullptr);
            return std::string();
        }
        wide.resize(size);
        const DWORD length = GetCurrentDirectoryW(size, wide.data());
        if (length < size && length != 0) {
            wide.resize(length);
            break;
        }
        // 0 is a failure; a length of size or more is the size a directory changed in between needs.
        size = length;
    }
    clear_unless_throw_request(ec);
    return to_narrow(wide);
}

} // namespace velto::winutf
