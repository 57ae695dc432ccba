#include <velto/coroutine/detail/fault.hpp>

#include "fault_frames.hpp"
#include "seh_guard.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>

extern "C" NTSTATUS NTAPI NtRaiseException(EXCEPTION_RECORD* record, CONTEXT* context, BOOLEAN first_chance);

namespace velto::coroutines::detail {

namespace {

// What the guard runs, and where a fault it takes is kept.
struct guarded_body {
    void (*body)(void*);
    void* arg;
    structured_exception* caught;
};

// The codes of C++ exceptions travelling as structured exceptions: MSVC's throw, and the throw,
// unwind and forced-unwind codes of GCC's x86_64 unwinder ("GCC" with 0x20, 0x21 or 0x22 on top).
// They belong to the C++ handlers, which the coroutine's body already has.
bool is_cxx_exception(DWORD code) noexcept
{
    return code == 0xE06D7363 || (code & 0xF0FFFFFF) == 0x20474343;
}

void keep(const EXCEPTION_POINTERS& exception, structured_exception& e) noexcept
{
    const EXCEPTION_RECORD& record = *exception.ExceptionRecord;
    e.mxcsr = velto::detail::raised_mxcsr(exception.ContextRecord);
    // The coroutine's frames down to its guard, whose frames and those below it are this library's.
    e.frame_count = velto::detail::fault_frames(exception, e.frames, sizeof e.frames / sizeof e.frames[0],
                                                velto::detail::module_of(reinterpret_cast<const void*>(&keep)));
    e.code = record.ExceptionCode;
    e.flags = record.ExceptionFlags;
    e.address = record.ExceptionAddress;
    e.parameter_count = (std::min)(record.NumberParameters, DWORD(EXCEPTION_MAXIMUM_PARAMETERS));
    std::memcpy(e.parameters, record.ExceptionInformation, e.parameter_count * sizeof e.parameters[0]);
}

// The fault this thread raises again, for the guards around the resume (velto_coroutine_impl_raised_fault):
// made on a thread's first raise, freed when the thread ends.
DWORD raised_slot = TlsAlloc();

velto::detail::raised_fault* this_thread_raised_fault() noexcept
{
    if (raised_slot == TLS_OUT_OF_INDEXES)
        return nullptr;
    auto* raised = static_cast<velto::detail::raised_fault*>(TlsGetValue(raised_slot));
    if (raised == nullptr) {
        raised = static_cast<velto::detail::raised_fault*>(HeapAlloc(GetProcessHeap(), 0, sizeof *raised));
        TlsSetValue(raised_slot, raised);
    }
    return raised;
}

void set_deallocation_stack(void* base) noexcept
{
#if defined(_WIN64)
    asm volatile("movq %0, %%gs:0x1478" : : "r"(base) : "memory");
#else
    asm volatile("movl %0, %%fs:0xE0C" : : "r"(base) : "memory");
#endif
}

// make_fcontext gave the thread block the usable part of the stack only. With guard pages below it in
// the same reservation, the system must see them inside the stack (between the deallocation stack and
// the stack limit) to turn a touch of them into a stack-overflow exception; outside, the exception
// could not even be delivered (Wine ended the process, reporting success).
void describe_reservation(const stack_context& stack) noexcept
{
    char* bottom = static_cast<char*>(stack.sp) - stack.size;
    MEMORY_BASIC_INFORMATION usable, below;
    if (VirtualQuery(bottom, &usable, sizeof usable) != sizeof usable ||
        VirtualQuery(bottom - 1, &below, sizeof below) != sizeof below)
        return;
    const bool guard = below.State == MEM_RESERVE || (below.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0;
    if (below.State != MEM_FREE && guard && below.AllocationBase == usable.AllocationBase)
        set_deallocation_stack(below.AllocationBase);
}

} // namespace

bool run_guarded(void (*body)(void*), void* arg, const stack_context& stack, structured_exception& caught) noexcept
{
    describe_reservation(stack);
    guarded_body guarded{body, arg, &caught};
    const auto run = [](void* context) {
        auto* g = static_cast<guarded_body*>(context);
        g->body(g->arg);
    };
    // Every structured exception the body's own handlers leave is kept and ends the body; C++
    // exceptions belong to the C++ handlers, which the body already has.
    const auto keep_fault = [](void* context, EXCEPTION_POINTERS& e) {
        if (is_cxx_exception(e.ExceptionRecord->ExceptionCode))
            return velto::detail::seh_decision::pass;
        keep(e, *static_cast<guarded_body*>(context)->caught);
        return velto::detail::seh_decision::take;
    };
    return velto::detail::seh_guarded_call(run, keep_fault, &guarded);
}

void raise_again(const structured_exception& e)
{
    EXCEPTION_RECORD record{};
    record.ExceptionCode = e.code;
    record.ExceptionFlags = e.flags;
    record.ExceptionAddress = e.address;
    record.NumberParameters = e.parameter_count;
    std::memcpy(record.ExceptionInformation, e.parameters, e.parameter_count * sizeof e.parameters[0]);
    // RaiseException would put its own return address in the record: the exception is raised from a
    // context of this frame instead, which a handler that continues execution resumes right here.
    CONTEXT context{};
    volatile bool raised = false;
    unsigned long own_mxcsr;
    __asm__ volatile("stmxcsr %0" : "=m"(own_mxcsr));
    RtlCaptureContext(&context);
    velto::detail::raised_fault* kept = this_thread_raised_fault();
    if (!raised) {
        raised = true;
        velto::detail::carry_mxcsr(context, e.mxcsr);
        if (kept != nullptr) {
            kept->code = e.code;
            kept->address = e.address;
            kept->stack_pointer = velto::detail::stack_pointer(context);
            kept->raiser = velto::detail::module_of(reinterpret_cast<const void*>(&raise_again));
            kept->count = std::min(e.frame_count, sizeof kept->frames / sizeof kept->frames[0]);
            std::copy(e.frames, e.frames + kept->count, kept->frames);
        }
        NtRaiseException(&record, &context, TRUE);
    }
    if (kept != nullptr)
        kept->stack_pointer = 0;
    // Continued: with this context's MXCSR, not the fault's.
    __asm__ volatile("ldmxcsr %0" : : "m"(own_mxcsr));
}

} // namespace velto::coroutines::detail

extern "C" const void* velto_coroutine_impl_raised_fault() noexcept
{
    using velto::coroutines::detail::raised_slot;
    return raised_slot == TLS_OUT_OF_INDEXES ? nullptr : TlsGetValue(raised_slot);
}

// A thread's record goes with the thread; at unload the calling thread's goes too, and the slot.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    using velto::coroutines::detail::raised_slot;
    if ((reason == DLL_THREAD_DETACH || reason == DLL_PROCESS_DETACH) && raised_slot != TLS_OUT_OF_INDEXES) {
        if (void* raised = TlsGetValue(raised_slot))
            HeapFree(GetProcessHeap(), 0, raised);
        TlsSetValue(raised_slot, nullptr);
    }
    if (reason == DLL_PROCESS_DETACH && raised_slot != TLS_OUT_OF_INDEXES) {
        TlsFree(raised_slot);
        raised_slot = TLS_OUT_OF_INDEXES;
    }
    return TRUE;
}
