#include "cxx_exception_state.hpp"

#include <cxxabi.h>

namespace velto::detail {

// The record lives as long as its thread: the run-time frees it in a thread-detach notification of
// its own, which comes after this library's (the loader notifies libraries in the reverse order of
// their initialisation, and this library initialises after the run-time it links).
const thread_slot known_eh_globals;

eh_globals& find_eh_globals() noexcept
{
    void* found = abi::__cxa_get_globals();
    known_eh_globals.set(found);
    return *static_cast<eh_globals*>(found);
}

void cxx_exception_state::restore() const noexcept
{
    eh_globals& g = this_thread_eh_globals();
    // Each call ends the innermost catch block: it leaves the chain when its last handler ends.
    while (g.caught_exceptions != caught_ && g.caught_exceptions != nullptr)
        abi::__cxa_end_catch();
    g.uncaught_exceptions = uncaught_;
}

} // namespace velto::detail

// A monitored call in a later thread-detach notification (of a library that initialised before this
// one) finds the record afresh, while the run-time still has it.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_THREAD_DETACH)
        velto::detail::known_eh_globals.set(nullptr);
    return TRUE;
}
