// Stream buffers between UTF-8 streams and a UTF-16 console.
//
// The output buffer converts the UTF-8 bytes of each flush to UTF-16 and hands them to write_wide; a
// multi-byte character split across flushes is held back until it is complete. The input buffer
// converts what read_wide delivers to UTF-8; a surrogate pair split across reads is joined. The
// console call itself is the one pure virtual operation, so any UTF-16 sink or source can be plugged
// in by deriving from these bases.
#ifndef VELTO_WINUTF_CONSOLE_BUFFER_HPP
#define VELTO_WINUTF_CONSOLE_BUFFER_HPP

#include <velto/winutf/config.hpp>

#include <cstddef>
#include <streambuf>
#include <vector>

namespace velto::winutf::detail {

class VELTO_WINUTF_DECL console_output_buffer_base : public std::streambuf {
public:
    static const int buffer_size = 1024;  // UTF-8 bytes of one flush
    static const int wbuffer_size = 2048; // UTF-16 units of one flush

    ~console_output_buffer_base() override;

protected:
    console_output_buffer_base();
    console_output_buffer_base(const console_output_buffer_base& other);
    console_output_buffer_base(console_output_buffer_base&& other);
    console_output_buffer_base& operator=(const console_output_buffer_base& other);
    console_output_buffer_base& operator=(console_output_buffer_base&& other);

    int overflow(int ch) override;
    int sync() override;

    // Writes count UTF-16 units; stores how many were written. Returns false when the sink failed.
    virtual bool write_wide(const wchar_t* data, std::size_t count, std::size_t& written) = 0;

private:
    // Converts and writes the complete characters of [p, p + n); returns the bytes consumed (an
    // incomplete character at the end is not), or -1.
    int write(const char* p, int n);

    char buffer_[buffer_size];
    wchar_t wbuffer_[wbuffer_size];
};

class VELTO_WINUTF_DECL console_input_buffer_base : public std::streambuf {
public:
    static const unsigned int buffer_size = 4096; // UTF-8 bytes of one batch
    static const unsigned int wbuffer_size = 1024; // UTF-16 units of one read

    ~console_input_buffer_base() override;

protected:
    console_input_buffer_base();
    console_input_buffer_base(const console_input_buffer_base& other);
    console_input_buffer_base(console_input_buffer_base&& other);
    console_input_buffer_base& operator=(const console_input_buffer_base& other);
    console_input_buffer_base& operator=(console_input_buffer_base&& other);

    int pbackfail(int ch) override;
    int underflow() override;
    // Discards all buffered input, converted or not.
    int sync() override;

    // Reads at most size UTF-16 units into data; stores how many were read. Returns false when the
    // source failed.
    virtual bool read_wide(wchar_t* data, std::size_t size, std::size_t& got) = 0;

private:
    // Reads and converts one batch into buffer_; returns the bytes produced, 0 for end of input.
    unsigned int read();

    char buffer_[buffer_size];
    wchar_t wbuffer_[wbuffer_size];
    unsigned int pending_wide;  // undecoded units at the front of wbuffer_ (a lone high surrogate)
    std::vector<char> pushback; // characters pushed back at the start of the get area
    bool was_newline;           // the last batch ended a line (or produced nothing)
};

} // namespace velto::winutf::detail

#endif // VELTO_WINUTF_CONSOLE_BUFFER_HPP
