#include "cxx_exception_state.hpp"

#include <cxxabi.h>

namespace velto::detail {

namespace {

// The layout of libstdc++'s __cxa_eh_globals (its unwind-cxx.h), which <cxxabi.h> leaves incomplete.
struct eh_globals {
    void* caught_exceptions;
    unsigned int uncaught_exceptions;
};

eh_globals& globals() noexcept
{
    return *reinterpret_cast<eh_globals*>(abi::__cxa_get_globals());
}

} // namespace

cxx_exception_state::cxx_exception_state() noexcept
    : caught_(globals().caught_exceptions), uncaught_(globals().uncaught_exceptions)
{
}

void cxx_exception_state::restore() const noexcept
{
    eh_globals& g = globals();
    // Each call ends the innermost catch block: it leaves the chain when its last handler ends.
    while (g.caught_exceptions != caught_ && g.caught_exceptions != nullptr)
        abi::__cxa_end_catch();
    g.uncaught_exceptions = uncaught_;
}

} // namespace velto::detail
