// velto::unit_test::basic_cstring: a non-owning view of characters (a begin and an end pointer), the
// string type of the execution monitor's interfaces. The characters are not copied and need not be
// null-terminated; the viewed text must outlive the view.
#ifndef VELTO_PRG_EXEC_MONITOR_BASIC_CSTRING_HPP
#define VELTO_PRG_EXEC_MONITOR_BASIC_CSTRING_HPP

#include <cstddef>
#include <ostream>
#include <string>
#include <type_traits>

namespace velto::unit_test {

template <class CharT>
class basic_cstring {
public:
    using value_type = std::remove_const_t<CharT>;
    using traits_type = std::char_traits<value_type>;
    using size_type = std::size_t;
    using pointer = CharT*;
    using iterator = CharT*;

    // The empty view; begin() still points at a terminator, so that an empty view is never null.
    basic_cstring() noexcept : begin_(null_string()), end_(begin_) {}

    // The text up to its terminator; a null pointer gives the empty view.
    basic_cstring(CharT* text) noexcept
        : begin_(text ? text : null_string()), end_(begin_ + (text ? traits_type::length(text) : 0))
    {
    }

    basic_cstring(CharT* first, CharT* last) noexcept : begin_(first), end_(last)
    {
        if (first == nullptr)
            begin_ = end_ = null_string();
    }

    basic_cstring(CharT* first, size_type length) noexcept : basic_cstring(first, first + length) {}

    // A view of a string's characters (views of constant characters only).
    template <class C = CharT, class = std::enable_if_t<std::is_const<C>::value>>
    basic_cstring(const std::basic_string<value_type>& text) noexcept
        : begin_(text.data()), end_(text.data() + text.size())
    {
    }

    iterator begin() const noexcept { return begin_; }
    iterator end() const noexcept { return end_; }
    size_type size() const noexcept { return static_cast<size_type>(end_ - begin_); }
    bool empty() const noexcept { return end_ == begin_; }
    CharT& operator[](size_type i) const noexcept { return begin_[i]; }

    friend bool operator==(basic_cstring a, basic_cstring b) noexcept
    {
        return a.size() == b.size() && traits_type::compare(a.begin_, b.begin_, a.size()) == 0;
    }
    friend bool operator!=(basic_cstring a, basic_cstring b) noexcept { return !(a == b); }

private:
    static CharT* null_string() noexcept
    {
        static CharT terminator = CharT();
        return &terminator;
    }

    CharT* begin_;
    CharT* end_;
};

using const_string = basic_cstring<char const>;

template <class CharT>
std::basic_ostream<std::remove_const_t<CharT>>& operator<<(std::basic_ostream<std::remove_const_t<CharT>>& os,
                                                           basic_cstring<CharT> text)
{
    return os.write(text.begin(), static_cast<std::streamsize>(text.size()));
}

} // namespace velto::unit_test

#endif // VELTO_PRG_EXEC_MONITOR_BASIC_CSTRING_HPP
