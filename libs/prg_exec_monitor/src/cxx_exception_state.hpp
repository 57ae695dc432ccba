// The C++ run-time's per-thread record of exceptions: the chain of exceptions whose catch blocks are
// running and the count of exceptions in flight. When the guard takes a structured exception it
// abandons the frames between the fault and itself; catch blocks among them never end, and a throw
// in flight there never lands. Without repair, std::current_exception() and `throw;` would find the
// abandoned exception and std::uncaught_exceptions() would stay raised for the rest of the thread.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_CXX_EXCEPTION_STATE_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_CXX_EXCEPTION_STATE_HPP

namespace velto::detail {

class cxx_exception_state {
public:
    // Records the calling thread's state.
    cxx_exception_state() noexcept;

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

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_CXX_EXCEPTION_STATE_HPP
