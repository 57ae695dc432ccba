#include "invalid_parameter.hpp"

#include "runtime_setters.hpp"
#include "thread_slot.hpp"

namespace velto::detail {

namespace {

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

const scope_count installed_scopes;

// Its address, which only this library knows, is the parameter that marks the monitor's own raise.
const char raise_mark = 0;

void __cdecl raise_invalid_parameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, std::uintptr_t)
{
    if (installed_scopes.any()) {
        const ULONG_PTR mark = reinterpret_cast<ULONG_PTR>(&raise_mark);
        RaiseException(invalid_parameter_code, EXCEPTION_NONCONTINUABLE, 1, &mark);
    }
}

} // namespace

bool is_invalid_parameter_report(const EXCEPTION_RECORD& record) noexcept
{
    return record.ExceptionCode == invalid_parameter_code && record.NumberParameters == 1 &&
           record.ExceptionInformation[0] == reinterpret_cast<ULONG_PTR>(&raise_mark);
}

void invalid_parameter_scope::begin() noexcept
{
    installed_ = true;
    installed_scopes.add(1);
    count_ = runtime_setters(setters_);
    for (std::size_t i = 0; i < count_; ++i)
        previous_[i] = setters_[i](&raise_invalid_parameter);
}

void invalid_parameter_scope::end() noexcept
{
    while (count_ > 0) {
        --count_;
        setters_[count_](previous_[count_]);
    }
    installed_scopes.add(-1);
}

} // namespace velto::detail
