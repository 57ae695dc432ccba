// UTF-8 standard streams: velto::winutf::cout, cin, cerr and clog.
//
// On an interactive console a stream converts to and from UTF-16 and uses the wide console calls, so
// any character reaches the console intact; when the handle is a file or a pipe, or there is no
// console, it shares the buffer of the matching std:: stream and the bytes pass unchanged. The choice
// is made once, when the library is loaded.
#ifndef VELTO_WINUTF_IOSTREAM_HPP
#define VELTO_WINUTF_IOSTREAM_HPP

#include <velto/winutf/config.hpp>

#include <istream>
#include <memory>
#include <ostream>

namespace velto::winutf {

namespace detail {

class console_output_buffer;
class console_input_buffer;

class winconsole_ostream : public std::ostream {
public:
    enum target_stream { output, error, log };

    // tie_to may be null; an unbuffered stream is flushed after every output operation.
    winconsole_ostream(target_stream target, bool buffered, winconsole_ostream* tie_to);
    winconsole_ostream(const winconsole_ostream&) = delete;
    winconsole_ostream& operator=(const winconsole_ostream&) = delete;
    ~winconsole_ostream() override;

private:
    std::unique_ptr<console_output_buffer> buffer_; // null when a std:: stream's buffer is used
    std::ios_base::Init init_;                      // the std:: streams outlive this one
};

class winconsole_istream : public std::istream {
public:
    // tie_to may be null; every input operation first flushes it.
    explicit winconsole_istream(winconsole_ostream* tie_to);
    winconsole_istream(const winconsole_istream&) = delete;
    winconsole_istream& operator=(const winconsole_istream&) = delete;
    ~winconsole_istream() override;

private:
    std::unique_ptr<console_input_buffer> buffer_; // null when std::cin's buffer is used
    std::ios_base::Init init_;
};

} // namespace detail

extern VELTO_WINUTF_DECL detail::winconsole_ostream cout;
extern VELTO_WINUTF_DECL detail::winconsole_istream cin; // tied to cout
extern VELTO_WINUTF_DECL detail::winconsole_ostream cerr; // tied to cout, unit-buffered
extern VELTO_WINUTF_DECL detail::winconsole_ostream clog;

} // namespace velto::winutf

#endif // VELTO_WINUTF_IOSTREAM_HPP
