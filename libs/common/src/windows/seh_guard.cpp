#include "seh_guard.hpp"

#include "seh_guard_layout.h"

#include <float.h>

#include <cstring>

#include <exception>

namespace velto::detail {

static void enter(seh_frame* frame)
{
    seh_run(frame, [frame] { frame->body(frame->context); });
}

extern "C" {

#if defined(_WIN64)
// The frame-based handler of velto_seh_guard_call (named in its unwind data).
EXCEPTION_DISPOSITION velto_seh_guard_handler(EXCEPTION_RECORD* record, void* establisher, CONTEXT* context,
                                              DISPATCHER_CONTEXT* dispatcher);
#else
// The handler of the registration record velto_seh_guard_call links.
EXCEPTION_DISPOSITION __cdecl velto_seh_guard_handler(EXCEPTION_RECORD* record, void* establisher,
                                                      CONTEXT* context, void* dispatcher);
[[noreturn]] void velto_seh_guard_unwind(void* registration, EXCEPTION_RECORD* record);
#endif

#if defined(_WIN64)
EXCEPTION_DISPOSITION velto_seh_guard_handler(EXCEPTION_RECORD* record, void* establisher, CONTEXT* context,
                                              DISPATCHER_CONTEXT* dispatcher)
#else
EXCEPTION_DISPOSITION __cdecl velto_seh_guard_handler(EXCEPTION_RECORD* record, void* establisher,
                                                      CONTEXT* context, void*)
#endif
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
#if defined(_WIN64)
    auto* base = static_cast<unsigned char*>(establisher);
    auto* frame = *reinterpret_cast<seh_frame**>(base + X64_FRAME_DATA);
#else
    auto* frame = *reinterpret_cast<seh_frame**>(static_cast<unsigned char*>(establisher) + REC_DATA);
#endif
    EXCEPTION_POINTERS pointers{record, context};
    switch (frame->filter(frame->context, pointers)) {
    case seh_decision::resume:
        return ExceptionContinueExecution;
    case seh_decision::pass:
        return ExceptionContinueSearch;
    case seh_decision::take:
        break;
    }
    // A floating-point trap of the x87 unit leaves its exception pending in the status word, and any
    // x87 instruction on the way to the guard would raise it again, outside every handler.
    __asm__ volatile("fnclex");
#if defined(_WIN64)
    // Unwinds the frames between the fault and the guard, then resumes the guard at its landing with
    // the guard frame's registers; this call does not return.
    RtlUnwindEx(establisher, *reinterpret_cast<void**>(base + X64_FRAME_LANDING), record, nullptr,
                dispatcher->ContextRecord, dispatcher->HistoryTable);
    return ExceptionContinueSearch;
#else
    velto_seh_guard_unwind(establisher, record);
#endif
}

} // extern "C"

bool seh_guarded_call(seh_body body, seh_filter filter, void* context)
{
    seh_frame frame{&enter, body, filter, context, nullptr};
    return seh_guard_aftermath(frame, velto_seh_guard_call(&frame) == 0);
}

bool seh_guard_aftermath(seh_frame& frame, bool returned)
{
    if (!returned) {
        // The handler cleared the x87 status already; the flags of the SSE unit go too, so that the
        // caller starts clean.
        _clearfp();
        // The discarded frames may have left values on the x87 register stack, which the calling
        // convention wants empty (eight stale values make every later x87 load fail). Freeing the
        // eight registers empties it and keeps the control word.
        __asm__ volatile("ffree %%st(0); ffree %%st(1); ffree %%st(2); ffree %%st(3);"
                         "ffree %%st(4); ffree %%st(5); ffree %%st(6); ffree %%st(7)" ::
                             : "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
    }
    if (frame.escaped)
        std::rethrow_exception(frame.escaped);
    return returned;
}

// The extended registers of a 32-bit context are an FXSAVE image, with MXCSR at byte 24.
#if !defined(_WIN64)
constexpr std::size_t fxsave_mxcsr = 24;
#endif

unsigned long raised_mxcsr(const CONTEXT* context) noexcept
{
    DWORD mxcsr;
#if defined(_WIN64)
    if (context != nullptr && (context->ContextFlags & CONTEXT_FLOATING_POINT) == CONTEXT_FLOATING_POINT)
        return context->MxCsr;
#else
    if (context != nullptr && (context->ContextFlags & CONTEXT_EXTENDED_REGISTERS) == CONTEXT_EXTENDED_REGISTERS) {
        std::memcpy(&mxcsr, context->ExtendedRegisters + fxsave_mxcsr, sizeof mxcsr);
        return mxcsr;
    }
#endif
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    return mxcsr;
}

void carry_mxcsr(CONTEXT& context, unsigned long mxcsr) noexcept
{
    const DWORD value = static_cast<DWORD>(mxcsr);
#if defined(_WIN64)
    // RtlCaptureContext has stored the floating-point state already.
    context.ContextFlags |= CONTEXT_FLOATING_POINT;
    context.MxCsr = value;
    context.FltSave.MxCsr = value;
#else
    // The 32-bit capture leaves the extended registers out. A handler that continues execution gets
    // them all back, so the image is the unit's real state, MXCSR aside.
    alignas(16) unsigned char image[sizeof context.ExtendedRegisters];
    __asm__ volatile("fxsave %0" : "=m"(image));
    std::memcpy(image + fxsave_mxcsr, &value, sizeof value);
    std::memcpy(context.ExtendedRegisters, image, sizeof image);
    context.ContextFlags |= CONTEXT_EXTENDED_REGISTERS;
#endif
}

} // namespace velto::detail
