#include "invalid_parameter.hpp"

namespace velto::detail {

const scope_count installed_scopes;

namespace {

// Its address, which only this library knows, is the parameter that marks the monitor's own raise.
const char raise_mark = 0;

} // namespace

void __cdecl raise_invalid_parameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, std::uintptr_t)
{
    if (installed_scopes.any()) {
        const ULONG_PTR mark = reinterpret_cast<ULONG_PTR>(&raise_mark);
        RaiseException(invalid_parameter_code, EXCEPTION_NONCONTINUABLE, 1, &mark);
    }
}

bool is_invalid_parameter_report(const EXCEPTION_RECORD& record) noexcept
{
    return record.ExceptionCode == invalid_parameter_code && record.NumberParameters == 1 &&
           record.ExceptionInformation[0] == reinterpret_cast<ULONG_PTR>(&raise_mark);
}

} // namespace velto::detail
