/*
 * Turns a caught structured exception, or an expired time limit, into the execution_exception that
 * report_error throws. report_what_was_caught picks a category and message from se_code. report
 * catches that exception only to attach the frames recorded at the fault, then rethrows it to
 * execute.
 */
#include "system_signal_exception.hpp"

#include "../report_error.hpp"

#include <windows.h>

#include <cinttypes>

namespace velto::detail {

void system_signal_exception::report() const
{
    // Only execution_exception is caught here; anything else thrown passes on without a stack
    // attached.
    try {
        report_what_was_caught();
    } catch (execution_exception& e) {
        // A time-out has no stack of its own: what ran when the time ran out went on running.
        if (!timed_out)
            attach_stack(e, frames, frame_count);
        // A bare rethrow passes on the same object, now carrying the stack, with its category and
        // message unchanged.
        throw;
    }
}

void system_signal_exception::report_what_was_caught() const
{
    constexpr auto os_error = execution_exception::os_error;
    constexpr auto os_fatal_error = execution_exception::os_fatal_error;
    // No case has a break: each one ends in report_error, whose exception report catches. Access
    // violations, page errors, illegal or privileged instructions, stack overflow and continuing a
    // non-continuable exception are os_fatal_error; the other named codes are os_error.
    switch (se_code) {
    case EXCEPTION_DATATYPE_MISALIGNMENT:
        report_error(os_error, "data misalignment");
    case EXCEPTION_BREAKPOINT:
        report_error(os_error, "breakpoint encountered");
    case EXCEPTION_ACCESS_VIOLATION:
        // With a known address the message adds it and the kind of access. For example,
        // fault_address 0x10 with is_read true ends in "at address 0x10, while attempting to  read
        // inaccessible data"; the double space comes from the strings' leading space.
        if (fault_address == 0)
            report_error(os_fatal_error, "memory access violation");
        // The whole address: 32 bits on i686, 64 on x86_64.
        report_error(os_fatal_error, "memory access violation occurred at address 0x%" PRIxPTR ", while attempting to %s",
                     fault_address,
                     is_read ? " read inaccessible data" : " write to an inaccessible (or protected) address");
    case EXCEPTION_IN_PAGE_ERROR:
        report_error(os_fatal_error, "access to a memory page that is not present");
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        report_error(os_fatal_error, "illegal instruction");
    case EXCEPTION_NONCONTINUABLE_EXCEPTION:
        report_error(os_fatal_error, "tried to continue execution after a non continuable exception occurred");
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        report_error(os_error, "array bounds exceeded");
    case EXCEPTION_FLT_DENORMAL_OPERAND:
        report_error(os_error, "operand of floating point operation is denormal");
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        report_error(os_error, "floating point divide by zero");
    case EXCEPTION_FLT_INEXACT_RESULT:
        report_error(os_error, "result of a floating-point operation cannot be represented exactly");
    case EXCEPTION_FLT_INVALID_OPERATION:
        report_error(os_error, "floating point error");
    case EXCEPTION_FLT_OVERFLOW:
        report_error(os_error, "exponent of a floating-point operation is greater than the magnitude allowed by the "
                               "corresponding type");
    case EXCEPTION_FLT_STACK_CHECK:
        report_error(os_error, "stack overflowed or underflowed as the result of a floating-point operation");
    case EXCEPTION_FLT_UNDERFLOW:
        report_error(os_error, "exponent of a floating-point operation is less than the magnitude allowed by the "
                               "corresponding type");
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        report_error(os_error, "integer divide by zero");
    case EXCEPTION_INT_OVERFLOW:
        report_error(os_error, "integer overflow");
    case EXCEPTION_PRIV_INSTRUCTION:
        report_error(os_fatal_error,
                     "tried to execute an instruction whose operation is not allowed in the current machine mode");
    case EXCEPTION_STACK_OVERFLOW:
        report_error(os_fatal_error, "stack overflow");
    // Both multiple-fault codes share one message.
    case STATUS_FLOAT_MULTIPLE_FAULTS:
    case STATUS_FLOAT_MULTIPLE_TRAPS:
        report_error(os_error, "multiple floating point errors");
    default:
        // A time-out is told apart only here, where se_code matches none of the named cases. Any
        // other code is printed in lowercase hex, for example 0xE0564950 as "unrecognized
        // exception. Id: 0xe0564950".
        if (timed_out)
            report_error(execution_exception::timeout_error, "timeout while executing function");
        report_error(os_error, "unrecognized exception. Id: 0x%x", static_cast<unsigned>(se_code));
    }
}

} // namespace velto::detail
