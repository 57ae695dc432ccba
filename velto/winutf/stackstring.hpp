// A converted, null-terminated string for the length of a call: UTF-8 in, UTF-16 out (or back), kept
// in the object when it fits and on the heap otherwise.
//
//   velto::winutf::wide_stackstring name(utf8_name);
//   _wremove(name.get());   // null when utf8_name was null
#ifndef VELTO_WINUTF_STACKSTRING_HPP
#define VELTO_WINUTF_STACKSTRING_HPP

#include <velto/detail/check.hpp>
#include <velto/winutf/utf.hpp>

#include <cstddef>
#include <limits>
#include <string>

namespace velto::winutf {

template <class CharOut, class CharIn, std::size_t BufferSize>
class stackstring {
    static_assert(BufferSize > 0, "the in-object buffer holds at least the terminator");

public:
    using output_char = CharOut;
    using input_char = CharIn;
    static constexpr std::size_t buffer_size = BufferSize;

    stackstring() noexcept : data_(nullptr) {}
    explicit stackstring(const input_char* s) : data_(nullptr) { convert(s); }

    // data_ may point into buffer_: a copy would point into the source.
    stackstring(const stackstring&) = delete;
    stackstring& operator=(const stackstring&) = delete;

    ~stackstring() { clear(); }

    // A null s gives the empty state (get() returns null).
    output_char* convert(const input_char* s)
    {
        if (s == nullptr) {
            clear();
            return nullptr;
        }
        return convert(s, s + std::char_traits<input_char>::length(s));
    }

    output_char* convert(const input_char* first, const input_char* last)
    {
        using encoder = detail::utf_codec<output_char>;
        clear();
        if (first == nullptr)
            return nullptr;
        const std::size_t length = static_cast<std::size_t>(last - first);
        if (length + 1 <= BufferSize && detail::convert_to_buffer(buffer_, BufferSize, first, last)) {
            data_ = buffer_;
            return data_;
        }
        // Every input unit yields at most max_width output units. A size that does not fit is
        // replaced by the largest request, so that it fails as any exhausted allocation does.
        constexpr std::size_t largest = std::numeric_limits<std::size_t>::max() / sizeof(output_char);
        const std::size_t units = length > (largest - 1) / encoder::max_width
                                      ? largest
                                      : length * encoder::max_width + 1;
        data_ = new output_char[units];
        const bool success = detail::convert_to_buffer(data_, units, first, last) != nullptr;
        VELTO_CHECK_AT(success, "velto/winutf/stackstring", 119);
        (void)success;
        return data_;
    }

    // Valid until the next convert(), clear() or destruction.
    output_char* get() const noexcept { return data_; }

    void clear() noexcept
    {
        if (data_ != buffer_)
            delete[] data_;
        data_ = nullptr;
    }

private:
    output_char buffer_[BufferSize];
    output_char* data_; // null, buffer_, or a heap block this object owns
};

// File names, environment values, commands.
using wide_stackstring = stackstring<wchar_t, char, 256>;
// Open modes, environment variable names.
using short_wide_stackstring = stackstring<wchar_t, char, 16>;
// UTF-8 results (the per-thread result of getenv).
using narrow_stackstring = stackstring<char, wchar_t, 256>;

} // namespace velto::winutf

#endif // VELTO_WINUTF_STACKSTRING_HPP
