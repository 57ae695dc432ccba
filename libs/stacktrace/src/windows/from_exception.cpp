// Traces recorded at throw. Every C++ throw in the process is seen on the throwing thread before any
// handler runs; the frames of that moment are stored per thread, keyed by the thrown object, in a
// chain that follows nested throws, so that a handler can ask for the trace of the exception it is
// handling.
//
// How a throw is seen depends on the GCC runtime's unwinder:
//   x86_64 (SEH unwinding): every throw raises a structured exception with code 0x20474343 whose one
//     parameter is the unwinder's record; a vectored handler registered to run first sees it.
//   i686 (DWARF unwinding): a throw raises no structured exception. The C++ runtime DLL
//     (libstdc++-6.dll) calls the unwinder's _Unwind_RaiseException through its import table for
//     every new throw (throw expressions and std::rethrow_exception); that slot is pointed at a
//     function that records and then raises. Plain rethrows take another entry point and, as
//     rethrows, record nothing anyway.
// Both need the C++ runtime as a DLL (as velto builds it): the thread's exception being handled is
// read from that runtime. The frames are walked from a register context of the throw by the capture
// library, whose cache of unwind steps makes a walk over frames seen before cheap.
#include "../cxa_exception.hpp"

#include <velto/stacktrace/detail/at_throw.hpp>
#include <velto/stacktrace/detail/frames.hpp>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace velto::stacktrace::detail {

namespace {

// A trace block holds up to 1023 addresses and a null terminator: 4096 bytes on i686 and the same
// 1024 pointers, 8192 bytes, on x86_64.
constexpr std::size_t trace_capacity = 1023;
constexpr std::size_t trace_block_bytes = (trace_capacity + 1) * sizeof(native_frame_ptr_t);

struct entry {
    const void* object;         // the thrown object
    native_frame_ptr_t* trace;  // its trace block, or null
};

struct store {
    bool capture;
    std::uint32_t count;  // entries in use: the chain of nested throws, oldest first
    entry* entries;
};

DWORD store_slot = TLS_OUT_OF_INDEXES;

HANDLE heap() noexcept
{
    return GetProcessHeap();
}

store* existing_store() noexcept
{
    return store_slot == TLS_OUT_OF_INDEXES ? nullptr : static_cast<store*>(TlsGetValue(store_slot));
}

// The calling thread's store, made on first need; null only when the process heap is exhausted.
store* this_thread_store() noexcept
{
    store* s = existing_store();
    if (s == nullptr && store_slot != TLS_OUT_OF_INDEXES) {
        s = static_cast<store*>(HeapAlloc(heap(), HEAP_ZERO_MEMORY, sizeof(store)));
        if (s == nullptr)
            return nullptr;
        s->capture = true;
        TlsSetValue(store_slot, s);
    }
    return s;
}

// Frees the calling thread's store; a later throw on the thread (from another library's thread-exit
// code, say) starts a new one.
void free_this_thread_store() noexcept
{
    store* s = existing_store();
    if (s == nullptr)
        return;
    TlsSetValue(store_slot, nullptr);
    for (std::uint32_t i = 0; i < s->count; ++i)
        HeapFree(heap(), 0, s->entries[i].trace);
    HeapFree(heap(), 0, s->entries);
    HeapFree(heap(), 0, s);
}

// The entry of the exception that the thread is handling, or count when it has none.
std::uint32_t handled_index(const store& s, const void* handled) noexcept
{
    if (handled != nullptr)
        for (std::uint32_t i = s.count; i-- > 0;)
            if (s.entries[i].object == handled)
                return i;
    return s.count;
}

// The exception with which the coroutines unwind the stack of a coroutine destroyed before it
// finished. It is thrown while the exception that destroys the coroutine may be in flight, and is
// caught inside the coroutine: it is the library's unwinding, not a throw of the program, and must
// not end the chain of the exception in flight, whose handler asks for its trace next.
bool is_coroutine_unwinding(const void* object) noexcept
{
    const std::type_info* type = thrown_type(object);
    return type != nullptr && std::strcmp(type->name(), "N5velto10coroutines6detail13forced_unwindE") == 0;
}

// Takes an entry for a throw of `object` and returns its trace block for the caller to fill (up to
// trace_capacity addresses and a null), or null when nothing is to be recorded.
native_frame_ptr_t* block_for_throw(const void* object) noexcept
{
    store* s = this_thread_store();
    if (s == nullptr || !s->capture)
        return nullptr;
    const void* handled = handled_object();
    // A rethrow (of the exception being handled) keeps the trace of its first throw.
    if (object == nullptr || object == handled || is_coroutine_unwinding(object))
        return nullptr;

    // A throw while a recorded exception is handled extends that exception's chain; any other
    // throw starts a new one.
    const std::uint32_t c = handled_index(*s, handled);
    const std::uint32_t n = c < s->count ? c + 2 : 1;
    for (std::uint32_t i = n; i < s->count; ++i) {
        HeapFree(heap(), 0, s->entries[i].trace);
        s->entries[i].trace = nullptr;
    }
    void* resized = s->entries != nullptr ? HeapReAlloc(heap(), HEAP_ZERO_MEMORY, s->entries, n * sizeof(entry))
                                          : HeapAlloc(heap(), HEAP_ZERO_MEMORY, n * sizeof(entry));
    if (resized == nullptr) {
        // The older entries stay usable; the slot meant for this throw is given up.
        if (n <= s->count) {
            s->count = n - 1;
            HeapFree(heap(), 0, s->entries[n - 1].trace);
            s->entries[n - 1].trace = nullptr;
        }
        return nullptr;
    }
    s->entries = static_cast<entry*>(resized);
    s->count = n;
    entry& last = s->entries[n - 1];
    last.object = object;
    if (last.trace == nullptr)
        last.trace = static_cast<native_frame_ptr_t*>(HeapAlloc(heap(), 0, trace_block_bytes));
    return last.trace;
}

#if defined(_WIN64)

// The GCC unwinder's structured exception for a throw ("GCC" with the customer bit, kind 0).
constexpr DWORD gcc_throw_code = 0x20474343;

PVOID handler_registration = nullptr;

LONG CALLBACK on_exception(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode == gcc_throw_code && record->NumberParameters == 1) {
        // The thrower may read its last error in the handler; the store's look-ups must not change it.
        const DWORD last_error = GetLastError();
        const void* object = thrown_object(reinterpret_cast<const _Unwind_Exception*>(record->ExceptionInformation[0]));
        if (native_frame_ptr_t* block = block_for_throw(object)) {
            // Walked from the raise's own context, past this handler and the system's dispatch:
            // the trace starts at the raise.
            const std::size_t stored = velto_stacktrace_impl_frames_from_context(info->ContextRecord, block, trace_capacity);
            block[stored] = nullptr;
        }
        SetLastError(last_error);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void install_hook() noexcept
{
    handler_registration = AddVectoredExceptionHandler(1, on_exception);
}

void remove_hook() noexcept
{
    if (handler_registration != nullptr)
        RemoveVectoredExceptionHandler(handler_registration);
    handler_registration = nullptr;
}

#else // !_WIN64

using raise_function = _Unwind_Reason_Code (*)(_Unwind_Exception*);

raise_function unwinder_raise = nullptr;
void** raise_slot = nullptr;

// Captures the throw's frames into `block`, starting with the caller of record_and_raise (the
// runtime's __cxa_throw or std::rethrow_exception), and returns their count. The walk follows the
// call-frame information, which describes every frame: the frame-pointer chain alone would lose the
// throwing function, since __cxa_throw keeps no frame pointer.
[[gnu::noinline]] std::size_t capture_throw(native_frame_ptr_t* block)
{
    CONTEXT context;
    RtlCaptureContext(&context);
    // Skipped: this function and record_and_raise.
    constexpr std::size_t skipped = 2;
    native_frame_ptr_t frames[trace_capacity + skipped];
    const std::size_t walked = velto_stacktrace_impl_frames_from_context(&context, frames, trace_capacity + skipped);
    if (walked <= skipped)
        return 0;
    std::memcpy(block, frames + skipped, (walked - skipped) * sizeof *frames);
    return walked - skipped;
}

// Takes the place of _Unwind_RaiseException for the C++ runtime. The unwinder walks through this
// frame, so it must stay an ordinary function with unwind information (and must not be noexcept).
// The trace starts in the runtime's raise that called it, where the x86_64 trace starts at the
// system's raise.
_Unwind_Reason_Code record_and_raise(_Unwind_Exception* exception)
{
    const DWORD last_error = GetLastError();
    if (native_frame_ptr_t* block = block_for_throw(thrown_object(exception)))
        block[capture_throw(block)] = nullptr;
    SetLastError(last_error);
    return unwinder_raise(exception);
}

// The import-table slot through which `module` calls `function`, or null.
void** import_slot(HMODULE module, const char* function) noexcept
{
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return nullptr;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
        // Without the name table (some linkers leave it out) the slots cannot be told apart.
        if (d->OriginalFirstThunk == 0)
            continue;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

void write_slot(void** slot, void* value) noexcept
{
    DWORD protection = 0;
    if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &protection))
        return;
    // One aligned pointer store: a throw on another thread sees either the old or the new function.
    InterlockedExchangePointer(slot, value);
    VirtualProtect(slot, sizeof(void*), protection, &protection);
}

void install_hook() noexcept
{
    const HMODULE runtime = GetModuleHandleW(L"libstdc++-6.dll");
    if (runtime == nullptr)
        return;
    raise_slot = import_slot(runtime, "_Unwind_RaiseException");
    if (raise_slot == nullptr)
        return;
    unwinder_raise = reinterpret_cast<raise_function>(*raise_slot);
    write_slot(raise_slot, reinterpret_cast<void*>(&record_and_raise));
}

void remove_hook() noexcept
{
    if (raise_slot != nullptr)
        write_slot(raise_slot, reinterpret_cast<void*>(unwinder_raise));
    raise_slot = nullptr;
}

#endif // _WIN64

void uninstall() noexcept
{
    remove_hook();
    free_this_thread_store();
    if (store_slot != TLS_OUT_OF_INDEXES)
        TlsFree(store_slot);
    store_slot = TLS_OUT_OF_INDEXES;
}

// At load: the thread stores' slot and the hook, removed again by the run-time's exit handlers at
// unload or process exit.
[[maybe_unused]] const bool installed = [] {
    store_slot = TlsAlloc();
    install_hook();
    std::atexit(uninstall);
    return true;
}();

// Handed out when a thread's store cannot be made: such a thread records nothing whatever its flag
// says, but callers still get a flag to read and write.
bool scratch_flag = true;

} // namespace

} // namespace velto::stacktrace::detail

using namespace velto::stacktrace::detail;

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_THREAD_DETACH)
        free_this_thread_store();
    return TRUE;
}

extern "C" const velto::stacktrace::native_frame_ptr_t* velto_stacktrace_impl_current_exception_stacktrace() noexcept
{
    const store* s = existing_store();
    if (s == nullptr)
        return nullptr;
    const std::uint32_t i = handled_index(*s, handled_object());
    return i < s->count ? s->entries[i].trace : nullptr;
}

extern "C" bool* velto_stacktrace_impl_ref_capture_stacktraces_at_throw() noexcept
{
    store* s = this_thread_store();
    return s != nullptr ? &s->capture : &scratch_flag;
}

namespace velto::stacktrace::impl {

void assert_no_pending_traces() noexcept {}

} // namespace velto::stacktrace::impl
