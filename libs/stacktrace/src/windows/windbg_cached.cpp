// Resolution through one debugging engine per thread: no lock, each thread creates, uses and (when
// it ends) releases its own.
//
// The holders are reached through a TLS slot and released on DLL_THREAD_DETACH rather than being
// thread_local objects: the GCC runtime may run a thread_local destructor after the thread's
// storage was freed when several threads end together.
#include "engine.hpp"

#include <velto/stacktrace/frame.hpp>

#include <windows.h>

#include <new>

namespace velto::stacktrace {

namespace {

const DWORD holder_slot = TlsAlloc();

// The calling thread's engine, its holder made on the thread's first use.
IDebugSymbols* thread_engine() noexcept
{
    if (holder_slot == TLS_OUT_OF_INDEXES)
        return nullptr;
    auto* holder = static_cast<detail::engine_holder*>(TlsGetValue(holder_slot));
    if (holder == nullptr) {
        holder = new (std::nothrow) detail::engine_holder;
        if (holder == nullptr || !TlsSetValue(holder_slot, holder)) {
            delete holder;
            return nullptr;
        }
    }
    return holder->get();
}

void release_thread_engine() noexcept
{
    if (holder_slot == TLS_OUT_OF_INDEXES)
        return;
    delete static_cast<detail::engine_holder*>(TlsGetValue(holder_slot));
    TlsSetValue(holder_slot, nullptr);
}

} // namespace

std::string frame::name() const
{
    return detail::symbol_name(thread_engine(), address_);
}

std::string frame::source_file() const
{
    return detail::source_location(thread_engine(), address_).first;
}

std::size_t frame::source_line() const
{
    return detail::source_line(thread_engine(), address_);
}

std::string to_string(const frame& f)
{
    std::string text;
    detail::append_frame_text(text, thread_engine(), f.address());
    return text;
}

std::string detail::to_string(const frame* frames, std::size_t count)
{
    return detail::trace_text(thread_engine(), frames, count);
}

std::string detail::to_string_with_inlined_calls(const frame* frames, std::size_t count)
{
    return detail::trace_text_with_inlined_calls(thread_engine(), frames, count);
}

} // namespace velto::stacktrace

// A thread's engine is released when the thread ends; at unload or process exit the calling
// thread's goes too.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_THREAD_DETACH || reason == DLL_PROCESS_DETACH)
        velto::stacktrace::release_thread_engine();
    if (reason == DLL_PROCESS_DETACH && velto::stacktrace::holder_slot != TLS_OUT_OF_INDEXES)
        TlsFree(velto::stacktrace::holder_slot);
    return TRUE;
}
