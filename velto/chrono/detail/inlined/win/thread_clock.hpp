// thread_clock over GetThreadTimes. Compiled into the clocks library.
#ifndef VELTO_CHRONO_DETAIL_INLINED_WIN_THREAD_CLOCK_HPP
#define VELTO_CHRONO_DETAIL_INLINED_WIN_THREAD_CLOCK_HPP

#include <velto/chrono/detail/inlined/win/chrono.hpp>
#include <velto/chrono/thread_clock.hpp>

namespace velto::chrono {

// user and kernel are this thread's CPU times in 100 ns units, and their sum times 100 gives
// nanoseconds: 30,000 + 20,000 ticks give 5,000,000 ns (5 ms). creation and exit are filled by the
// call but unused. A failed read is checked and yields the zero time point.
thread_clock::time_point thread_clock::now() noexcept
{
    FILETIME creation, exit, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user)) {
        VELTO_CHECK_AT(0 && "Velto::Chrono - Internal Error", "velto/chrono/detail/inlined/win/thread_clock",
                       94);
        return time_point();
    }
    return time_point(duration((detail::filetime_to_ll(user) + detail::filetime_to_ll(kernel)) * 100));
}

// A failure stores GetLastError's code in ec, or throws when ec is the throw request. Success
// clears ec unless it is that request.
thread_clock::time_point thread_clock::now(system::error_code& ec)
{
    FILETIME creation, exit, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user)) {
        detail::report(ec, static_cast<int>(GetLastError()), "chrono::thread_clock");
        return time_point();
    }
    detail::clear_unless_throw_request(ec);
    return time_point(duration((detail::filetime_to_ll(user) + detail::filetime_to_ll(kernel)) * 100));
}

} // namespace velto::chrono

#endif // VELTO_CHRONO_DETAIL_INLINED_WIN_THREAD_CLOCK_HPP
