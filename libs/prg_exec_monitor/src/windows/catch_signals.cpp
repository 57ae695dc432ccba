// The innermost layer of execute: the structured-exception guard with its filter, the
// invalid-parameter handler and the time limit.
#include "../invoke_chain.hpp"
#include "../report_error.hpp"
#include "cxx_exception_state.hpp"
#include "invalid_parameter.hpp"
#include "fault_frames.hpp"
#include "seh_guard.hpp"
#include "stack_guard.hpp"
#include "system_signal_exception.hpp"
#include "time_limit.hpp"

#include <velto/prg_exec_monitor/debug.hpp>
#include <velto/prg_exec_monitor/execution_monitor.hpp>

#include <windows.h>

#include <optional>

namespace velto {

namespace detail {

namespace {

struct monitored_call {
    // A constructor of its own: brace initialisation would zero the whole optional signal first.
    monitored_call(execution_monitor* monitor, const shared_ptr<translator_holder_base>* translators,
                   const function<int()>* f, bool handler_installed) noexcept
        : monitor(monitor), translators(translators), f(f), handler_installed(handler_installed)
    {
    }

    execution_monitor* monitor;
    const shared_ptr<translator_holder_base>* translators;
    const function<int()>* f;
    bool handler_installed;
    bool invalid_parameter = false;
    // Made by the filter for the structured exception it takes, and only then: most calls take none.
    std::optional<system_signal_exception> signal;
    int result = 0;
};

// The codes of C++ exceptions travelling as structured exceptions: MSVC's throw, and the throw,
// unwind and forced-unwind codes of GCC's x86_64 unwinder ("GCC" with 0x20, 0x21 or 0x22 on top).
bool is_cxx_exception(DWORD code) noexcept
{
    return code == 0xE06D7363 || (code & 0xF0FFFFFF) == 0x20474343;
}

bool is_floating_point(DWORD code) noexcept
{
    return (code >= EXCEPTION_FLT_DENORMAL_OPERAND && code <= EXCEPTION_FLT_UNDERFLOW) ||
           code == STATUS_FLOAT_MULTIPLE_FAULTS || code == STATUS_FLOAT_MULTIPLE_TRAPS;
}

// The SSE unit of a 32-bit process reports every trap as one of the "multiple" codes; MXCSR tells
// which exception it was when it names exactly one (an exception is raised when its flag is set and
// its mask clear).
DWORD exact_floating_point_code(const EXCEPTION_POINTERS& exception) noexcept
{
    const DWORD code = exception.ExceptionRecord->ExceptionCode;
    if (code != STATUS_FLOAT_MULTIPLE_TRAPS && code != STATUS_FLOAT_MULTIPLE_FAULTS)
        return code;
    const DWORD mxcsr = raised_mxcsr(exception.ContextRecord);
    switch (mxcsr & ~(mxcsr >> 7) & 0x3F) {
    case 0x01:
        return EXCEPTION_FLT_INVALID_OPERATION;
    case 0x02:
        return EXCEPTION_FLT_DENORMAL_OPERAND;
    case 0x04:
        return EXCEPTION_FLT_DIVIDE_BY_ZERO;
    case 0x08:
        return EXCEPTION_FLT_OVERFLOW;
    case 0x10:
        return EXCEPTION_FLT_UNDERFLOW;
    case 0x20:
        return EXCEPTION_FLT_INEXACT_RESULT;
    default:
        return code;
    }
}

void run(void* context)
{
    auto& call = *static_cast<monitored_call*>(context);
    try {
        call.result = invoke_chain(*call.translators, *call.f);
    } catch (const execution_aborted&) {
        throw;
    } catch (const execution_exception&) {
        throw;
    } catch (...) {
        // Reported here, while it is the exception being handled: the guard carries what leaves it
        // on as a new throw, which the record of traces at throw would take for another exception.
        report_escaped_exception();
    }
}

seh_decision filter(void* context, EXCEPTION_POINTERS& exception)
{
    auto& call = *static_cast<monitored_call*>(context);
    execution_monitor& monitor = *call.monitor;
    const EXCEPTION_RECORD& record = *exception.ExceptionRecord;
    DWORD code = record.ExceptionCode;

    if (is_cxx_exception(code))
        return seh_decision::pass;
    if (is_invalid_parameter_report(record)) {
        // Raised by the handler that some guard on this thread installed; the nearest guard that
        // installed it reports it.
        if (!call.handler_installed)
            return seh_decision::pass;
        call.invalid_parameter = true;
        return seh_decision::take;
    }
    if (!monitor.catch_system_errors && (monitor.detect_fp_exceptions == 0 || !is_floating_point(code)))
        return seh_decision::pass;
    if (monitor.auto_start_debugger && debug::attach_debugger(false)) {
        // The debugger is to see this fault (and the later ones) where they happen.
        monitor.catch_system_errors = false;
        return seh_decision::resume;
    }
    system_signal_exception& signal = call.signal.emplace(&monitor);
    signal.se_code = exact_floating_point_code(exception);
    signal.frame_count =
        fault_frames(exception, signal.frames, sizeof signal.frames / sizeof signal.frames[0], nullptr);
    if (code == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters == 2) {
        signal.fault_address = record.ExceptionInformation[1];
        signal.is_read = record.ExceptionInformation[0] == 0;
    }
    return seh_decision::take;
}

} // namespace

} // namespace detail

int execution_monitor::catch_signals(const function<int()>& f)
{
    if (catch_system_errors)
        detail::ensure_stack_guard();
    detail::invalid_parameter_scope handler(catch_system_errors);
    detail::time_limit limit(timeout);
    detail::monitored_call call(this, &translators, &f, handler.installed());
    const detail::cxx_exception_state exceptions;

    if (!detail::seh_guarded_call<&detail::run>(&detail::filter, &call)) {
        if (call.signal && call.signal->se_code == EXCEPTION_STACK_OVERFLOW)
            detail::ensure_stack_guard();
        exceptions.restore();
        if (call.invalid_parameter)
            detail::report_error(execution_exception::user_error, "Invalid parameter detected by C runtime library");
        throw *call.signal;
    }
    if (limit.expired()) {
        detail::system_signal_exception signal(this);
        signal.timed_out = true;
        throw signal;
    }
    return call.result;
}

} // namespace velto
