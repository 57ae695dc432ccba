// Listing a directory in UTF-8, and the current directory as a std::string.
//
//   for (const velto::winutf::directory_entry& e : velto::winutf::directory_iterator("C:/Données"))
//       std::printf("%s %s %llu\n", e.is_directory() ? "dir " : "file", e.name().c_str(), e.size());
//
// One platform listing per iterator: each entry carries what the listing returns anyway (name,
// attributes, size, three times), with no further call per entry. "." and ".." are skipped. The
// listing's handle is released when the end is reached, when an error ends it, and when the last copy
// of an iterator is destroyed, whichever comes first.
//
// Errors follow the library's error_code convention: the forms taking a velto::system::error_code&
// clear it on success and set it on failure (the iterator then equals the end), or throw
// velto::system::system_error when given velto::system::throw_request(); the forms without one throw.
// Platform failures carry the Windows error (system category; a missing directory compares equal to
// the condition ENOENT); a directory name that is not valid UTF-8 gives EILSEQ, a null name EINVAL and
// an empty one ENOENT (generic category), without touching the file system.
#ifndef VELTO_WINUTF_DIRECTORY_HPP
#define VELTO_WINUTF_DIRECTORY_HPP

#include <velto/system/error_code.hpp>
#include <velto/winutf/config.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <memory>
#include <ratio>
#include <string>

namespace velto::winutf {

// The file system's time stamps as it keeps them: 100-nanosecond ticks since 1601-01-01 UTC. Not a
// full clock (no now()); to_time_t gives the seconds since 1970 that stat reports.
struct file_clock {
    using rep = std::int64_t;
    using period = std::ratio<1, 10000000>;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<file_clock>;
    static constexpr bool is_steady = false;

    // Ticks from 1601-01-01 to 1970-01-01.
    static constexpr rep unix_epoch = 116444736000000000LL;

    static constexpr std::time_t to_time_t(time_point t) noexcept
    {
        return static_cast<std::time_t>((t.time_since_epoch().count() - unix_epoch) / 10000000);
    }
};

class directory_entry {
public:
    // FILE_ATTRIBUTE_DIRECTORY
    static constexpr std::uint32_t directory_attribute = 0x10;

    // The name within its directory, in UTF-8. A name the file system holds with an unpaired
    // surrogate comes out with U+FFFD in its place.
    const std::string& name() const noexcept { return name_; }
    // A directory, or a link to one.
    bool is_directory() const noexcept { return (attributes_ & directory_attribute) != 0; }
    // The FILE_ATTRIBUTE_* bits.
    std::uint32_t attributes() const noexcept { return attributes_; }
    // In bytes; 0 for a directory.
    std::uint64_t size() const noexcept { return size_; }
    file_clock::time_point creation_time() const noexcept { return creation_time_; }
    file_clock::time_point last_access_time() const noexcept { return last_access_time_; }
    file_clock::time_point last_write_time() const noexcept { return last_write_time_; }

private:
    friend class directory_iterator;

    std::string name_;
    std::uint32_t attributes_ = 0;
    std::uint64_t size_ = 0;
    file_clock::time_point creation_time_;
    file_clock::time_point last_access_time_;
    file_clock::time_point last_write_time_;
};

namespace detail {
struct directory_listing;
} // namespace detail

// An input iterator over the entries of one directory, in the order the file system gives them.
// Copies share one listing: advancing one invalidates the others, as with any input iterator.
class directory_iterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = directory_entry;
    using difference_type = std::ptrdiff_t;
    using pointer = const directory_entry*;
    using reference = const directory_entry&;

    // The end iterator.
    VELTO_WINUTF_DECL directory_iterator() noexcept;
    // Positioned on the first entry (or at the end for an empty directory). path is UTF-8, with '\'
    // or '/' separators; a long absolute path works as in cstdio.hpp.
    VELTO_WINUTF_DECL explicit directory_iterator(const char* path);
    VELTO_WINUTF_DECL directory_iterator(const char* path, system::error_code& ec);
    explicit directory_iterator(const std::string& path) : directory_iterator(path.c_str()) {}
    directory_iterator(const std::string& path, system::error_code& ec) : directory_iterator(path.c_str(), ec) {}

    VELTO_WINUTF_DECL directory_iterator(const directory_iterator& other) noexcept;
    VELTO_WINUTF_DECL directory_iterator(directory_iterator&& other) noexcept;
    VELTO_WINUTF_DECL directory_iterator& operator=(const directory_iterator& other) noexcept;
    VELTO_WINUTF_DECL directory_iterator& operator=(directory_iterator&& other) noexcept;
    VELTO_WINUTF_DECL ~directory_iterator();

    const directory_entry& operator*() const noexcept { return *entry_; }
    const directory_entry* operator->() const noexcept { return entry_; }

    // The next entry, or the end; on failure the iterator becomes the end.
    VELTO_WINUTF_DECL directory_iterator& operator++();
    VELTO_WINUTF_DECL directory_iterator& increment(system::error_code& ec);

    friend bool operator==(const directory_iterator& a, const directory_iterator& b) noexcept
    {
        return a.listing_ == b.listing_;
    }
    friend bool operator!=(const directory_iterator& a, const directory_iterator& b) noexcept
    {
        return !(a == b);
    }

private:
    void open(const char* path, system::error_code& ec);
    void advance(system::error_code& ec);
    void take_found();

    std::shared_ptr<detail::directory_listing> listing_; // null at the end
    const directory_entry* entry_ = nullptr;             // inside *listing_
};

// For range-for: the iterator is its own range.
inline directory_iterator begin(directory_iterator it) noexcept
{
    return it;
}

inline directory_iterator end(const directory_iterator&) noexcept
{
    return directory_iterator();
}

// The current directory in UTF-8 (GetCurrentDirectoryW). The first form throws on failure.
VELTO_WINUTF_DECL std::string current_directory();
VELTO_WINUTF_DECL std::string current_directory(system::error_code& ec);

} // namespace velto::winutf

#endif // VELTO_WINUTF_DIRECTORY_HPP
