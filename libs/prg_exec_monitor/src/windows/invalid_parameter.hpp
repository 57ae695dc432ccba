// The monitor's handler for invalid parameters reported by the C run-time library.
//
// A C run-time function that detects an invalid parameter calls the process's invalid-parameter
// handler from inside its own frames. A C++ exception cannot leave from there on i686 (DWARF unwinding
// does not pass through the run-time's frames), so the handler raises the structured exception
// invalid_parameter_code instead; the monitor's guard takes it, the system unwinds the run-time's
// frames, and the monitor reports it from its own frame.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_INVALID_PARAMETER_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_INVALID_PARAMETER_HPP

#include "runtime_setters.hpp"
#include "thread_slot.hpp"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace velto::detail {

// A customer code (bit 29 set) with "VIP" in its low bytes. Anyone may raise it: the monitor's own
// raise is told apart by is_invalid_parameter_report.
constexpr std::uint32_t invalid_parameter_code = 0xE0564950;

// True for the structured exception that the monitor's handler raised, and for no other.
bool is_invalid_parameter_report(const EXCEPTION_RECORD& record) noexcept;

// Counts the installing scopes alive on each thread (a thread_local costs a call into the GCC
// run-time at every use, a good part of a monitored call).
class scope_count {
public:
    // Without a slot every thread counts as having a scope: the report is raised wherever it happens.
    bool any() const noexcept { return !slot_.valid() || slot_.get() != nullptr; }

    void add(std::intptr_t change) const noexcept
    {
        slot_.set(reinterpret_cast<void*>(reinterpret_cast<std::intptr_t>(slot_.get()) + change));
    }

private:
    thread_slot slot_;
};

extern const scope_count installed_scopes;

// The handler the scopes install: raises invalid_parameter_code on a thread that has a scope.
void __cdecl raise_invalid_parameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, std::uintptr_t);

// Installs the monitor's handler in every loaded C run-time library that validates parameters (the
// handler lives in the run-time that detects the error, which need not be the one this library
// links), and restores the replaced handlers when it ends. Does nothing when `install` is false.
// While a scope that installed is alive on a thread, an invalid parameter reported on that thread
// raises invalid_parameter_code; on other threads the run-time function returns its error.
class invalid_parameter_scope {
public:
    explicit invalid_parameter_scope(bool install) noexcept
    {
        if (install)
            begin();
    }
    ~invalid_parameter_scope() noexcept
    {
        if (installed_)
            end();
    }
    invalid_parameter_scope(const invalid_parameter_scope&) = delete;
    invalid_parameter_scope& operator=(const invalid_parameter_scope&) = delete;

    bool installed() const noexcept { return installed_; }

private:
    // Compiled into every monitored call: out of line they would cost two calls more.
    void begin() noexcept
    {
        installed_ = true;
        installed_scopes.add(1);
        count_ = runtime_setters(setters_);
        for (std::size_t i = 0; i < count_; ++i)
            previous_[i] = setters_[i](&raise_invalid_parameter);
    }

    void end() noexcept
    {
        while (count_ > 0) {
            --count_;
            setters_[count_](previous_[count_]);
        }
        installed_scopes.add(-1);
    }

    bool installed_ = false;
    std::size_t count_ = 0;
    invalid_parameter_setter setters_[max_runtimes];
    invalid_parameter_handler previous_[max_runtimes];
};

} // namespace velto::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_INVALID_PARAMETER_HPP
