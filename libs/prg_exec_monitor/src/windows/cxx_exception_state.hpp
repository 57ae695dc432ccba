// The C++ run-time's per-thread record of exceptions: the chain of exceptions whose catch blocks are
// running and the count of exceptions in flight. When the guard takes a structured exception it
// abandons the frames between the fault and itself; catch blocks among them never end, and a throw
// in flight there never lands. Without repair, std::current_exception() and `throw;` would find the
// abandoned exception and std::uncaught_exceptions() would stay raised for the rest of the thread.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_CXX_EXCEPTION_STATE_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_CXX_EXCEPTION_STATE_HPP

#include "thread_slot.hpp"

namespace velto::detail {

// The layout of libstdc++'s __cxa_eh_globals (its unwind-cxx.h), which <cxxabi.h> leaves incomplete.
struct eh_globals {
    void* caught_exceptions;
    unsigned int uncaught_exceptions;
};

// The calling thread's record, found once per thread and kept in this slot: __cxa_get_globals reaches
// it through the GCC run-time's emulated thread storage (a lock, a once-check and a look-up in
// winpthreads), a tenth of a monitored call.
extern const thread_slot known_eh_globals;

eh_globals& find_eh_globals() noexcept;

inline eh_globals& this_thread_eh_globals() noexcept
{
    void* known = known_eh_globals.get();
    return known != nullptr ? *static_cast<eh_globals*>(known) : find_eh_globals();
}

class cxx_exception_state {
public:
    // Records the calling thread's state (on every monitored call: compiled into it).
    cxx_exception_state() noexcept
    {
        const eh_globals& g = this_thread_eh_globals();
        caught_ = g.caught_exceptions;
        uncaught_ = g.uncaught_exceptions;
    }

    // Puts the recorded state back on the same thread, once the abandoned frames are gone. Each
    // abandoned catch block is ended as its end would have ended it, so an exception caught there is
    // destroyed unless an exception_ptr elsewhere still holds it. An exception that was in flight
    // through the abandoned frames is leaked: nothing outside the unwinder's own data reaches it.
    void restore() const noexcept;

private:
    void* caught_;
    unsigned uncaught_;
};

} // namespace velto::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_CXX_EXCEPTION_STATE_HPP
