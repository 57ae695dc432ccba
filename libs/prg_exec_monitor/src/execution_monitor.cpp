/*
 * Runs a monitored function and turns every way it can end into a result, a return of 0 or an
 * execution_exception. execute sets the thread's floating-point exceptions for the call through
 * fp_exceptions_scope and hands the function to catch_signals. It then sorts what leaves: aborted
 * execution, finished reports, system signals, and anything else, which report_escaped_exception
 * reports by type with the stack recorded at its throw. vexecute feeds functions without a result
 * through the same path, and erase_exception_translator prunes the translator chain by tag.
 */
#include <velto/prg_exec_monitor/execution_monitor.hpp>
#include <velto/prg_exec_monitor/fpe.hpp>

#include "diagnostic_information.hpp"
#include "fp_units.hpp"
#include "report_error.hpp"
#include "type_name.hpp"
#include "windows/debugger_presence.hpp"
#include "windows/stack_libraries.hpp"
#include "windows/system_signal_exception.hpp"

#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace velto {

namespace detail {

namespace {

// Adapts a function without a result to execute.
class forward {
public:
    // Keeps only f's address, so f must outlive the adapter; in vexecute it does, since execute
    // returns before f goes away.
    explicit forward(const function<void()>& f) noexcept : f_(&f) {}

    int operator()() const
    {
        (*f_)();
        // Zero is the success result of execute, so a void function that returns normally counts
        // as success.
        return 0;
    }

private:
    const function<void()>* f_;
};

// The floating-point exceptions of the calling thread while a monitored call runs: exactly those the
// monitor detects, and those of before the call once it has ended, however it ended. With nothing to
// detect and nothing enabled, disabling everything and enabling nothing change only the exception
// flags, which are then cleared directly (the run-time's functions cost most of a monitored call).
class fp_exceptions_scope {
public:
    explicit fp_exceptions_scope(unsigned detect) : detect_(detect)
    {
        // previous_ of 0 marks this cheap path for the destructor, which then tries the same cheap
        // clear first.
        if (detect_ == 0 && fpe::detail::clear_flags_if_nothing_enabled()) {
            previous_ = 0;
            return;
        }
        // disable returns the exceptions enabled before (the complement of the old masks), or
        // failed; the call runs with only detect_ enabled on top of that.
        previous_ = fpe::disable(fpe::all);
        // After a failed disable nothing is enabled, and the destructor restores nothing.
        if (previous_ != fpe::failed && detect_ != 0)
            fpe::enable(detect_);
    }

    ~fp_exceptions_scope()
    {
        // Masks the detected exceptions again before the earlier set is put back, so none stays
        // enabled by this scope.
        if (detect_ != 0)
            fpe::disable(detect_);
        // With previous_ 0, the cheap clear serves if the units read as nothing enabled; otherwise
        // enable(0) clears the flags through the run-time and rewrites the masks it read
        // unchanged.
        if (previous_ == 0 ? !fpe::detail::clear_flags_if_nothing_enabled() : previous_ != fpe::failed)
            fpe::enable(previous_);
    }

    fp_exceptions_scope(const fp_exceptions_scope&) = delete;
    fp_exceptions_scope& operator=(const fp_exceptions_scope&) = delete;

private:
    unsigned detect_;
    unsigned previous_ = 0;
};

[[noreturn]] void report_std_exception(const std::exception& e)
{
    // The dynamic_cast gives the report a throw location when the std::exception is also a
    // velto::exception, and a null source otherwise.
    report_error(execution_exception::uncaught_exception_error, dynamic_cast<const velto::exception*>(&e), "%s: %s",
                 readable_type_name(typeid(e)).c_str(), e.what());
}

// Reports the exception being handled, which escaped the monitored function, by its type.
[[noreturn]] void report_by_type()
{
    constexpr auto uncaught = execution_exception::uncaught_exception_error;
    // Rethrows the exception being handled to dispatch on its type, so this must run inside a
    // catch block. The more specific std types precede logic_error, runtime_error and
    // std::exception, and velto::exception precedes all of them.
    try {
        throw;
    } catch (const char* e) {
        report_error(uncaught, "C string: %s", e);
    } catch (const std::string& e) {
        report_error(uncaught, "std::string: %s", e.c_str());
    } catch (const velto::exception& e) {
        report_error(uncaught, &e, "%s", detail::diagnostic_information(e).c_str());
    } catch (const std::bad_alloc& e) {
        report_std_exception(e);
    } catch (const std::bad_cast& e) {
        report_std_exception(e);
    } catch (const std::bad_typeid& e) {
        report_std_exception(e);
    } catch (const std::bad_exception& e) {
        report_std_exception(e);
    } catch (const std::domain_error& e) {
        report_std_exception(e);
    } catch (const std::invalid_argument& e) {
        report_std_exception(e);
    } catch (const std::length_error& e) {
        report_std_exception(e);
    } catch (const std::out_of_range& e) {
        report_std_exception(e);
    } catch (const std::range_error& e) {
        report_std_exception(e);
    } catch (const std::overflow_error& e) {
        report_std_exception(e);
    } catch (const std::underflow_error& e) {
        report_std_exception(e);
    } catch (const std::logic_error& e) {
        report_std_exception(e);
    } catch (const std::runtime_error& e) {
        report_std_exception(e);
    } catch (const std::exception& e) {
        report_std_exception(e);
    } catch (const velto::system_error& e) {
        report_error(uncaught, "system_error produced by: %s: %s", e.failed_expression,
                     std::strerror(static_cast<int>(e.error_number)));
    } catch (...) {
        // Types matched by no handler above are reported without any text of their own.
        report_error(uncaught, "unknown type");
    }
}

} // namespace

void report_escaped_exception()
{
    // Read first, while the escaped exception is still the one being handled; report_by_type
    // rethrows it and then throws the report.
    const std::vector<const void*> frames = frames_at_throw();
    try {
        report_by_type();
    } catch (execution_exception& report) {
        // Only the report that report_by_type throws gets the stack, and it is rethrown as it is.
        attach_stack(report, frames.data(), frames.size());
        throw;
    }
}

} // namespace detail

execution_monitor::execution_monitor() = default;
execution_monitor::~execution_monitor() = default;

int execution_monitor::execute(const function<int()>& f)
{
    // Under a debugger, system errors are left to it, and the member stays false after this call.
    if (detail::debugger_present())
        catch_system_errors = false;
    try {
        // Inside the try, so the scope's destructor restores the floating-point state before any
        // handler below runs.
        detail::fp_exceptions_scope fp_exceptions(detect_fp_exceptions);
        return catch_signals(f);
    } catch (const detail::system_signal_exception& e) {
        e.report();
    } catch (const execution_aborted&) {
        // An aborted execution gives the same result as a successful one.
        return 0;
    } catch (const execution_exception&) {
        // Reports already made further in pass unchanged.
        throw;
    } catch (...) {
        // Anything else is reported by its type; report_escaped_exception never returns.
        detail::report_escaped_exception();
    }
}

void execution_monitor::vexecute(const function<void()>& f)
{
    // The forwarded call's result is always 0 and is dropped.
    execute(detail::forward(f));
}

void execution_monitor::erase_exception_translator(unit_test::const_string tag)
{
    // An empty chain has nothing to erase; erase returns the new head, which is null once every
    // node has gone.
    if (translators)
        translators = translators->erase(translators, tag);
}

} // namespace velto
