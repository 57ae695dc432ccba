// The exception handler of the bottom frame of every context (make_fcontext_x86_64.S). It is asked
// about an exception that nothing on the context's stack handled, and answers as the start of a
// thread does.
#include <windows.h>

namespace {

// RaiseException code of a C++ throw in GCC's x86_64 unwinder ("GCC" with 0x20 on top).
constexpr DWORD gcc_throw = 0x20474343;

} // namespace

extern "C" EXCEPTION_DISPOSITION velto_context_bottom_handler(EXCEPTION_RECORD* record, void*, CONTEXT* context,
                                                              DISPATCHER_CONTEXT*)
{
    // A C++ exception that no handler on this stack catches: letting the throw return is what the
    // run-time's unhandled-exception filter does at a thread's start, after which the run-time calls
    // std::terminate.
    if (record->ExceptionCode == gcc_throw && !(record->ExceptionFlags & EXCEPTION_NONCONTINUABLE))
        return ExceptionContinueExecution;
    // Any other: the process's unhandled-exception filter decides, and the process ends with the
    // exception's code unless it says to continue.
    EXCEPTION_POINTERS pointers{record, context};
    if (UnhandledExceptionFilter(&pointers) == EXCEPTION_CONTINUE_EXECUTION)
        return ExceptionContinueExecution;
    TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
    return ExceptionContinueSearch;
}
