// File streams opened by a UTF-8 name: the standard file streams (they derive from them, so is_open,
// close, rdbuf, the open modes, moving and swapping are the standard ones), with constructors and
// open functions that take the name in UTF-8.
//
//   velto::winutf::ofstream out("r\xC3\xA9sum\xC3\xA9.txt", std::ios::binary | std::ios::app);
//   velto::winutf::ifstream in(name);
//   if (!in) ...                         // as with std::ifstream; errno says why
//
// A name that is not valid UTF-8 is refused: the open fails (failbit) with errno EILSEQ and no file is
// opened, created or truncated. A null name fails with EINVAL, an empty one with ENOENT. Long
// absolute names work as in cstdio.hpp.
#ifndef VELTO_WINUTF_FSTREAM_HPP
#define VELTO_WINUTF_FSTREAM_HPP

#include <velto/winutf/config.hpp>

#include <fstream>
#include <ios>
#include <string>
#include <utility>

namespace velto::winutf {

namespace detail {

// The UTF-16 name the layer's functions use for a UTF-8 file name; empty, with errno set, for a name
// it refuses.
VELTO_WINUTF_DECL std::wstring wide_file_name(const char* utf8_name);

// Opens through the standard stream's own wide-name open, which applies the mode and the stream
// state rules of the standard open.
template <class StandardStream>
void open_by_utf8_name(StandardStream& stream, const char* name, std::ios_base::openmode mode)
{
    const std::wstring wide = wide_file_name(name);
    if (wide.empty())
        stream.setstate(std::ios_base::failbit);
    else
        stream.open(wide.c_str(), mode);
}

} // namespace detail

template <class CharT, class Traits = std::char_traits<CharT>>
class basic_ifstream : public std::basic_ifstream<CharT, Traits> {
    using standard = std::basic_ifstream<CharT, Traits>;

public:
    basic_ifstream() = default;
    explicit basic_ifstream(const char* name, std::ios_base::openmode mode = std::ios_base::in)
    {
        open(name, mode);
    }
    explicit basic_ifstream(const std::string& name, std::ios_base::openmode mode = std::ios_base::in)
    {
        open(name.c_str(), mode);
    }
    // Written out: a defaulted move would copy the virtual base, which streams forbid.
    basic_ifstream(basic_ifstream&& other) : standard(std::move(other)) {}
    basic_ifstream& operator=(basic_ifstream&& other)
    {
        standard::operator=(std::move(other));
        return *this;
    }

    void swap(basic_ifstream& other) { standard::swap(other); }

    void open(const char* name, std::ios_base::openmode mode = std::ios_base::in)
    {
        detail::open_by_utf8_name(static_cast<standard&>(*this), name, mode);
    }
    void open(const std::string& name, std::ios_base::openmode mode = std::ios_base::in)
    {
        open(name.c_str(), mode);
    }
};

template <class CharT, class Traits = std::char_traits<CharT>>
class basic_ofstream : public std::basic_ofstream<CharT, Traits> {
    using standard = std::basic_ofstream<CharT, Traits>;

public:
    basic_ofstream() = default;
    explicit basic_ofstream(const char* name, std::ios_base::openmode mode = std::ios_base::out)
    {
        open(name, mode);
    }
    explicit basic_ofstream(const std::string& name, std::ios_base::openmode mode = std::ios_base::out)
    {
        open(name.c_str(), mode);
    }
    // Written out: a defaulted move would copy the virtual base, which streams forbid.
    basic_ofstream(basic_ofstream&& other) : standard(std::move(other)) {}
    basic_ofstream& operator=(basic_ofstream&& other)
    {
        standard::operator=(std::move(other));
        return *this;
    }

    void swap(basic_ofstream& other) { standard::swap(other); }

    void open(const char* name, std::ios_base::openmode mode = std::ios_base::out)
    {
        detail::open_by_utf8_name(static_cast<standard&>(*this), name, mode);
    }
    void open(const std::string& name, std::ios_base::openmode mode = std::ios_base::out)
    {
        open(name.c_str(), mode);
    }
};

template <class CharT, class Traits = std::char_traits<CharT>>
class basic_fstream : public std::basic_fstream<CharT, Traits> {
    using standard = std::basic_fstream<CharT, Traits>;

public:
    basic_fstream() = default;
    explicit basic_fstream(const char* name, std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out)
    {
        open(name, mode);
    }
    explicit basic_fstream(const std::string& name,
                           std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out)
    {
        open(name.c_str(), mode);
    }
    // Written out: a defaulted move would copy the virtual base, which streams forbid.
    basic_fstream(basic_fstream&& other) : standard(std::move(other)) {}
    basic_fstream& operator=(basic_fstream&& other)
    {
        standard::operator=(std::move(other));
        return *this;
    }

    void swap(basic_fstream& other) { standard::swap(other); }

    void open(const char* name, std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out)
    {
        detail::open_by_utf8_name(static_cast<standard&>(*this), name, mode);
    }
    void open(const std::string& name, std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out)
    {
        open(name.c_str(), mode);
    }
};

template <class CharT, class Traits>
void swap(basic_ifstream<CharT, Traits>& a, basic_ifstream<CharT, Traits>& b)
{
    a.swap(b);
}

template <class CharT, class Traits>
void swap(basic_ofstream<CharT, Traits>& a, basic_ofstream<CharT, Traits>& b)
{
    a.swap(b);
}

template <class CharT, class Traits>
void swap(basic_fstream<CharT, Traits>& a, basic_fstream<CharT, Traits>& b)
{
    a.swap(b);
}

using ifstream = basic_ifstream<char>;
using ofstream = basic_ofstream<char>;
using fstream = basic_fstream<char>;

} // namespace velto::winutf

#endif // VELTO_WINUTF_FSTREAM_HPP
