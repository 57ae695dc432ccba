#include "invalid_parameter.hpp"

#include "runtime_setters.hpp"

namespace velto::detail {

namespace {

// Installing scopes alive on this thread.
thread_local int installed_scopes = 0;

// Its address, which only this library knows, is the parameter that marks the monitor's own raise.
const char raise_mark = 0;

void __cdecl raise_invalid_parameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, std::uintptr_t)
{
    if (installed_scopes > 0) {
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
    ++installed_scopes;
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
    --installed_scopes;
}

} // namespace velto::detail
