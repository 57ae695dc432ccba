#include <velto/winutf/console_buffer.hpp>

#include <velto/detail/check.hpp>
#include <velto/winutf/utf.hpp>

#include <cstring>
#include <utility>

namespace velto::winutf::detail {

namespace {

struct get_area {
    char* begin;
    char* current;
    char* end;
};

// A copied buffer must read its own storage: a get area in the source's buffer_ or pushback moves to
// the same place in the copy's.
get_area relocate(get_area area, const char* from_buffer, char* to_buffer, const char* from_pushback,
                  char* to_pushback)
{
    if (area.begin == nullptr)
        return area;
    const bool in_buffer = area.begin == from_buffer;
    const char* from = in_buffer ? from_buffer : from_pushback;
    char* to = in_buffer ? to_buffer : to_pushback;
    return {to + (area.begin - from), to + (area.current - from), to + (area.end - from)};
}

} // namespace

const int console_output_buffer_base::buffer_size;
const int console_output_buffer_base::wbuffer_size;
const unsigned int console_input_buffer_base::buffer_size;
const unsigned int console_input_buffer_base::wbuffer_size;

// ---- output

console_output_buffer_base::console_output_buffer_base() = default;

console_output_buffer_base::console_output_buffer_base(const console_output_buffer_base& other)
    : std::streambuf(other)
{
    std::memcpy(buffer_, other.buffer_, sizeof buffer_);
    std::memcpy(wbuffer_, other.wbuffer_, sizeof wbuffer_);
    // The put area, once installed, is always the whole of buffer_.
    if (other.pbase() != nullptr) {
        setp(buffer_, buffer_ + buffer_size);
        pbump(static_cast<int>(other.pptr() - other.pbase()));
    }
}

console_output_buffer_base::console_output_buffer_base(console_output_buffer_base&& other)
    : console_output_buffer_base(static_cast<const console_output_buffer_base&>(other))
{
}

console_output_buffer_base& console_output_buffer_base::operator=(const console_output_buffer_base& other)
{
    if (this == &other)
        return *this;
    std::streambuf::operator=(other);
    std::memcpy(buffer_, other.buffer_, sizeof buffer_);
    std::memcpy(wbuffer_, other.wbuffer_, sizeof wbuffer_);
    if (other.pbase() != nullptr) {
        setp(buffer_, buffer_ + buffer_size);
        pbump(static_cast<int>(other.pptr() - other.pbase()));
    }
    return *this;
}

console_output_buffer_base& console_output_buffer_base::operator=(console_output_buffer_base&& other)
{
    return *this = static_cast<const console_output_buffer_base&>(other);
}

console_output_buffer_base::~console_output_buffer_base() = default;

int console_output_buffer_base::overflow(int ch)
{
    const int n = static_cast<int>(pptr() - pbase());
    int r = 0;
    if (n > 0) {
        r = write(pbase(), n);
        // The bytes stay in the put area: the stream goes bad, and nothing is lost.
        if (r < 0)
            return traits_type::eof();
    }
    // What write did not consume is an incomplete character (at most three bytes), finished by the
    // next bytes written.
    if (r < n)
        std::memmove(buffer_, pbase() + r, static_cast<std::size_t>(n - r));
    setp(buffer_, buffer_ + buffer_size);
    pbump(n - r);
    if (!traits_type::eq_int_type(ch, traits_type::eof()))
        sputc(traits_type::to_char_type(ch));
    return 0;
}

int console_output_buffer_base::sync()
{
    return overflow(traits_type::eof());
}

int console_output_buffer_base::write(const char* p, int n)
{
    using decoder = utf8_codec<char>;
    using encoder = utf16_codec<wchar_t>;
    if (n > buffer_size)
        return -1;
    const char* pos = p;
    const char* const end = p + n;
    wchar_t* out = wbuffer_;
    int consumed = 0;
    for (;;) {
        code_point c = decoder::decode(pos, end);
        // Also the end of the bytes: an incomplete character there is left for the next write.
        if (c == truncated_sequence)
            break;
        if (c == invalid_sequence)
            c = replacement_char;
        VELTO_CHECK_AT(out - wbuffer_ + encoder::width(c) <= static_cast<int>(wbuffer_size),
                       "libs/winutf/src/console_buffer", 50);
        out = encoder::encode(c, out);
        consumed = static_cast<int>(pos - p);
    }
    std::size_t written = 0;
    if (!write_wide(wbuffer_, static_cast<std::size_t>(out - wbuffer_), written))
        return -1;
    return consumed;
}

// ---- input

console_input_buffer_base::console_input_buffer_base() : pending_wide(0), was_newline(true) {}

console_input_buffer_base::console_input_buffer_base(const console_input_buffer_base& other)
    : std::streambuf(other),
      pending_wide(other.pending_wide),
      pushback(other.pushback),
      was_newline(other.was_newline)
{
    std::memcpy(buffer_, other.buffer_, sizeof buffer_);
    std::memcpy(wbuffer_, other.wbuffer_, sizeof wbuffer_);
    const get_area area = relocate({other.eback(), other.gptr(), other.egptr()}, other.buffer_, buffer_,
                                   other.pushback.data(), pushback.data());
    setg(area.begin, area.current, area.end);
}

console_input_buffer_base::console_input_buffer_base(console_input_buffer_base&& other)
    : std::streambuf(other),
      pending_wide(other.pending_wide),
      pushback(std::move(other.pushback)),
      was_newline(other.was_newline)
{
    std::memcpy(buffer_, other.buffer_, sizeof buffer_);
    std::memcpy(wbuffer_, other.wbuffer_, sizeof wbuffer_);
    // The moved vector keeps its storage, so a get area in it stays where it is, now ours.
    const get_area area = relocate({other.eback(), other.gptr(), other.egptr()}, other.buffer_, buffer_,
                                   pushback.data(), pushback.data());
    setg(area.begin, area.current, area.end);
    if (other.eback() != nullptr && other.eback() != other.buffer_)
        other.setg(nullptr, nullptr, nullptr);
}

console_input_buffer_base& console_input_buffer_base::operator=(const console_input_buffer_base& other)
{
    if (this == &other)
        return *this;
    std::streambuf::operator=(other);
    std::memcpy(buffer_, other.buffer_, sizeof buffer_);
    std::memcpy(wbuffer_, other.wbuffer_, sizeof wbuffer_);
    pending_wide = other.pending_wide;
    pushback = other.pushback;
    was_newline = other.was_newline;
    const get_area area = relocate({other.eback(), other.gptr(), other.egptr()}, other.buffer_, buffer_,
                                   other.pushback.data(), pushback.data());
    setg(area.begin, area.current, area.end);
    return *this;
}

console_input_buffer_base& console_input_buffer_base::operator=(console_input_buffer_base&& other)
{
    if (this == &other)
        return *this;
    std::streambuf::operator=(other);
    std::memcpy(buffer_, other.buffer_, sizeof buffer_);
    std::memcpy(wbuffer_, other.wbuffer_, sizeof wbuffer_);
    pending_wide = other.pending_wide;
    pushback = std::move(other.pushback);
    was_newline = other.was_newline;
    const get_area area = relocate({other.eback(), other.gptr(), other.egptr()}, other.buffer_, buffer_,
                                   pushback.data(), pushback.data());
    setg(area.begin, area.current, area.end);
    if (other.eback() != nullptr && other.eback() != other.buffer_)
        other.setg(nullptr, nullptr, nullptr);
    return *this;
}

console_input_buffer_base::~console_input_buffer_base() = default;

int console_input_buffer_base::pbackfail(int ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::eof();
    const char c = traits_type::to_char_type(ch);
    if (gptr() > eback()) {
        gbump(-1);
        *gptr() = c;
        return 0;
    }
    if (pushback.empty()) {
        // The get area is the current batch, all of it unread: it follows the pushed-back
        // character instead of being dropped.
        pushback.push_back(c);
        pushback.insert(pushback.end(), gptr(), egptr());
    } else {
        // The get area is pushback itself, all of it unread.
        pushback.insert(pushback.begin(), c);
    }
    setg(pushback.data(), pushback.data(), pushback.data() + pushback.size());
    return 0;
}

int console_input_buffer_base::underflow()
{
    // Reached only when the get area is used up, so pushed-back characters have all been read.
    if (!pushback.empty())
        pushback.clear();
    const unsigned int n = read();
    setg(buffer_, buffer_, buffer_ + n);
    return n > 0 ? traits_type::to_int_type(buffer_[0]) : traits_type::eof();
}

int console_input_buffer_base::sync()
{
    pending_wide = 0;
    was_newline = true;
    pushback.clear();
    setg(nullptr, nullptr, nullptr);
    return 0;
}

unsigned int console_input_buffer_base::read()
{
    using decoder = utf16_codec<wchar_t>;
    using encoder = utf8_codec<char>;
    std::size_t got = 0;
    if (!read_wide(wbuffer_ + pending_wide, wbuffer_size - pending_wide, got))
        return 0;
    pending_wide += static_cast<unsigned int>(got);

    const wchar_t* pos = wbuffer_;
    const wchar_t* const end = wbuffer_ + pending_wide;
    const wchar_t* decoded = pos;
    char* out = buffer_;
    for (;;) {
        code_point c = decoder::decode(pos, end);
        // Also the end of the units: a high surrogate there waits for its low half in the next read.
        if (c == truncated_sequence)
            break;
        if (c == invalid_sequence)
            c = replacement_char;
        VELTO_CHECK_AT(out - buffer_ + encoder::width(c) <= static_cast<int>(buffer_size),
                       "libs/winutf/src/console_buffer", 128);
        if (c != '\r')
            out = encoder::encode(c, out);
        decoded = pos;
    }
    pending_wide = static_cast<unsigned int>(end - decoded);
    std::memmove(wbuffer_, decoded, pending_wide * sizeof(wchar_t));

    const unsigned int n = static_cast<unsigned int>(out - buffer_);
    // Ctrl+Z at the start of a line is the console's end of input; the rest of the batch goes too.
    if (was_newline && n > 0 && buffer_[0] == '\x1A') {
        sync();
        return 0;
    }
    was_newline = n == 0 || buffer_[n - 1] == '\n';
    return n;
}

} // namespace velto::winutf::detail
