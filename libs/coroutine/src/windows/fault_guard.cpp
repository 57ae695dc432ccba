#include <velto/coroutine/detail/fault.hpp>

#include "fault_guard_layout.h"

#include <windows.h>

#include <float.h>

#include <algorithm>
#include <cstring>

extern "C" NTSTATUS NTAPI NtRaiseException(EXCEPTION_RECORD* record, CONTEXT* context, BOOLEAN first_chance);

namespace velto::coroutines::detail {

namespace {

// The guard's data, which the assembly keeps in its frame.
struct guard_frame {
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

void keep(const EXCEPTION_RECORD& record, structured_exception& e) noexcept
{
    e.code = record.ExceptionCode;
    e.flags = record.ExceptionFlags;
    e.address = record.ExceptionAddress;
    e.parameter_count = (std::min)(record.NumberParameters, DWORD(EXCEPTION_MAXIMUM_PARAMETERS));
    std::memcpy(e.parameters, record.ExceptionInformation, e.parameter_count * sizeof e.parameters[0]);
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

extern "C" {

int velto_coroutine_guarded_call(guard_frame* frame);
#if defined(_WIN64)
EXCEPTION_DISPOSITION velto_coroutine_fault_handler(EXCEPTION_RECORD* record, void* establisher, CONTEXT* context,
                                                    DISPATCHER_CONTEXT* dispatcher);
#else
EXCEPTION_DISPOSITION __cdecl velto_coroutine_fault_handler(EXCEPTION_RECORD* record, void* establisher,
                                                            CONTEXT* context, void* dispatcher);
[[noreturn]] void velto_coroutine_fault_unwind(void* registration, EXCEPTION_RECORD* record);
#endif

#if defined(_WIN64)
EXCEPTION_DISPOSITION velto_coroutine_fault_handler(EXCEPTION_RECORD* record, void* establisher, CONTEXT*,
                                                    DISPATCHER_CONTEXT* dispatcher)
#else
EXCEPTION_DISPOSITION __cdecl velto_coroutine_fault_handler(EXCEPTION_RECORD* record, void* establisher, CONTEXT*,
                                                            void*)
#endif
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    if (is_cxx_exception(record->ExceptionCode))
        return ExceptionContinueSearch;
    auto* base = static_cast<unsigned char*>(establisher);
#if defined(_WIN64)
    keep(*record, *(*reinterpret_cast<guard_frame**>(base + FRAME_DATA))->caught);
    // Unwinds the frames between the fault and the guard, then resumes the guard at its landing; this
    // call does not return.
    RtlUnwindEx(establisher, *reinterpret_cast<void**>(base + FRAME_LANDING), record, nullptr,
                dispatcher->ContextRecord, dispatcher->HistoryTable);
    return ExceptionContinueSearch;
#else
    keep(*record, *(*reinterpret_cast<guard_frame**>(base + FRAME_REC_DATA))->caught);
    velto_coroutine_fault_unwind(establisher, record);
#endif
}

} // extern "C"

bool run_guarded(void (*body)(void*), void* arg, const stack_context& stack, structured_exception& caught) noexcept
{
    describe_reservation(stack);
    guard_frame frame{body, arg, &caught};
    if (velto_coroutine_guarded_call(&frame) == 0)
        return true;
    // The abandoned frames may have left values on the x87 register stack, which the calling
    // convention wants empty, and a floating-point trap leaves its flag pending in the x87 status
    // word, where it would trap again at the next x87 instruction.
    __asm__ volatile("ffree %%st(0); ffree %%st(1); ffree %%st(2); ffree %%st(3);"
                     "ffree %%st(4); ffree %%st(5); ffree %%st(6); ffree %%st(7)" ::
                         : "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
    _clearfp();
    return false;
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
    RtlCaptureContext(&context);
    if (!raised) {
        raised = true;
        NtRaiseException(&record, &context, TRUE);
    }
}

} // namespace velto::coroutines::detail
