#include <velto/winutf/iostream.hpp>

#include "windows/console.hpp"

#include <velto/detail/check.hpp>

#include <iostream>

namespace velto::winutf {

namespace detail {

winconsole_ostream::winconsole_ostream(target_stream target, bool buffered, winconsole_ostream* tie_to)
    : std::ostream(nullptr)
{
    const HANDLE handle = GetStdHandle(target == output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (is_console(handle)) {
        buffer_.reset(new console_output_buffer(handle));
        rdbuf(buffer_.get());
    } else {
        rdbuf(target == output  ? std::cout.rdbuf()
              : target == error ? std::cerr.rdbuf()
                                : std::clog.rdbuf());
    }
    VELTO_CHECK_AT(rdbuf(), "libs/winutf/src/iostream", 105);
    if (tie_to != nullptr)
        tie(tie_to);
    if (!buffered)
        setf(std::ios_base::unitbuf);
}

// After the flush the members go in reverse order, init_ and then the console buffer, before the
// std::ostream base that still points at it.
winconsole_ostream::~winconsole_ostream()
{
    // A stream the application set to throw on badbit must not throw out of a destructor.
    try {
        flush();
    } catch (...) {
    }
}

winconsole_istream::winconsole_istream(winconsole_ostream* tie_to) : std::istream(nullptr)
{
    const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    if (is_console(handle)) {
        buffer_.reset(new console_input_buffer(handle));
        rdbuf(buffer_.get());
    } else {
        rdbuf(std::cin.rdbuf());
        VELTO_CHECK_AT(rdbuf(), "libs/winutf/src/iostream", 131);
    }
    if (tie_to != nullptr)
        tie(tie_to);
}

winconsole_istream::~winconsole_istream() = default;

} // namespace detail

// Constructed at load in this order (cin and cerr tie to the cout above them), destroyed at unload in
// the reverse order, so the output streams flush while the console buffers still exist.
detail::winconsole_ostream cout(detail::winconsole_ostream::output, true, nullptr);
detail::winconsole_istream cin(&cout);
detail::winconsole_ostream cerr(detail::winconsole_ostream::error, false, &cout);
detail::winconsole_ostream clog(detail::winconsole_ostream::log, true, nullptr);

} // namespace velto::winutf
