// velto::execution_monitor: runs a function so that every way it can fail comes out as one
// velto::execution_exception: an exception of any type escaping it, a structured exception (access
// violation, division by zero, enabled floating-point traps, stack overflow...), an invalid parameter
// reported by the C run-time library, or an expired time limit. After a structured exception the
// stack is unwound to the monitor without running the destructors of the frames in between (as for
// __except with synchronous C++ exceptions).
//
//   velto::execution_monitor monitor;
//   monitor.timeout = 2'000'000; // microseconds
//   try {
//       int result = monitor.execute([] { return run_checks(); });
//   } catch (const velto::execution_exception& e) {
//       std::cerr << e.code() << ": " << e.what() << '\n';
//   }
#ifndef VELTO_PRG_EXEC_MONITOR_EXECUTION_MONITOR_HPP
#define VELTO_PRG_EXEC_MONITOR_EXECUTION_MONITOR_HPP

#include <velto/prg_exec_monitor/basic_cstring.hpp>
#include <velto/prg_exec_monitor/config.hpp>
#include <velto/prg_exec_monitor/execution_aborted.hpp>
#include <velto/prg_exec_monitor/execution_exception.hpp>
#include <velto/prg_exec_monitor/function.hpp>
#include <velto/prg_exec_monitor/shared_ptr.hpp>
#include <velto/prg_exec_monitor/system_error.hpp>
#include <velto/prg_exec_monitor/translator_holder.hpp>

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <utility>

namespace velto {

class execution_monitor {
public:
    VELTO_PRG_EXEC_MONITOR_DECL execution_monitor();
    VELTO_PRG_EXEC_MONITOR_DECL ~execution_monitor();
    execution_monitor(const execution_monitor&) = delete;
    execution_monitor& operator=(const execution_monitor&) = delete;

    // Structured exceptions and invalid-parameter reports become reports; when false, only the
    // floating-point traps enabled through detect_fp_exceptions do. Switched off for good when a
    // debugger is present or has been attached, so that the debugger sees the faults.
    bool catch_system_errors = true;
    // Attach the system's just-in-time debugger when a structured exception arrives.
    bool auto_start_debugger = false;
    // Time limit in microseconds, 0 for none; checked when the function returns.
    std::uint32_t timeout = 0;
    // Has no effect on Windows.
    bool use_alt_stack = true;
    // Floating-point exceptions (velto::fpe bits) to trap while the function runs.
    unsigned detect_fp_exceptions = 0;

    // Runs f; returns its result, or 0 when it threw execution_aborted. Throws execution_exception.
    VELTO_PRG_EXEC_MONITOR_DECL int execute(const function<int()>& f);
    // Runs f (which has no result) as execute does.
    VELTO_PRG_EXEC_MONITOR_DECL void vexecute(const function<void()>& f);

    // Adds a translator for exceptions of type Exception at the head of the chain: it is called with
    // each such exception that escapes the function and the translators registered before it
    // (typically throwing a replacement; when it returns, the exception goes on).
    template <class Exception, class Translator>
    void register_exception_translator(Translator translator,
                                       unit_test::const_string tag = unit_test::const_string())
    {
        translators.reset(new detail::translator_holder<Exception, Translator>(std::move(translator),
                                                                              translators, tag));
    }

    // Removes every translator registered with tag.
    VELTO_PRG_EXEC_MONITOR_DECL void erase_exception_translator(unit_test::const_string tag);

    // Removes every translator for exceptions of type Exception.
    template <class Exception>
    void erase_exception_translator()
    {
        if (translators)
            translators = translators->erase(translators, typeid(Exception));
    }

private:
    // The innermost layer of execute: the structured-exception guard, the invalid-parameter handler
    // and the time limit around the translator chain and f.
    VELTO_PRG_EXEC_MONITOR_DECL int catch_signals(const function<int()>& f);

    shared_ptr<detail::translator_holder_base> translators;
    std::unique_ptr<char[]> alt_stack;
};

} // namespace velto

#endif // VELTO_PRG_EXEC_MONITOR_EXECUTION_MONITOR_HPP
