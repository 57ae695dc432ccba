#include "invalid_parameter.hpp"

#include "runtime_setters.hpp"

namespace velto::detail {

namespace {

// Counts the installing scopes alive on each thread, in a slot of the platform's thread storage (a
// thread_local costs a call into the GCC run-time at every use, a good part of a monitored call).
class scope_count {
public:
    scope_count() noexcept : slot_(TlsAlloc()) {}
    ~scope_count()
    {
        if (slot_ != TLS_OUT_OF_INDEXES)
            TlsFree(slot_);
    }
    scope_count(const scope_count&) = delete;
    scope_count& operator=(const scope_count&) = delete;

    // Without a slot every thread counts as having a scope: the report is raised wherever it happens.
    bool any() const noexcept { return slot_ == TLS_OUT_OF_INDEXES || TlsGetValue(slot_) != nullptr; }

    void add(std::intptr_t change) const noexcept
    {
        if (slot_ == TLS_OUT_OF_INDEXES)
            return;
        // TlsGetValue clears the thread's last error, which the monitored function may have left for
        // its caller.
        const DWORD error = GetLastError();
        TlsSetValue(slot_, reinterpret_cast<void*>(reinterpret_cast<std::intptr_t>(TlsGetValue(slot_)) + change));
        SetLastError(error);
    }

private:
    DWORD slot_;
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

invalid_parameter_scope::invalid_parameter_scope(bool install) noexcept
{
    if (!install)
        return;
    installed_ = true;
    installed_scopes.add(1);
    count_ = runtime_setters(setters_);
    for (std::size_t i = 0; i < count_; ++i)
        previous_[i] = setters_[i](&raise_invalid_parameter);
}

invalid_parameter_scope::~invalid_parameter_scope() noexcept
{
    if (!installed_)
        return;
    while (count_ > 0) {
        --count_;
        setters_[count_](previous_[count_]);
    }
    installed_scopes.add(-1);
}

} // namespace velto::detail
