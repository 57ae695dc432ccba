#include "invalid_parameter.hpp"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <iterator>

namespace velto::detail {

namespace {

// Installing scopes alive on this thread.
thread_local int installed_scopes = 0;

void __cdecl raise_invalid_parameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, std::uintptr_t)
{
    if (installed_scopes > 0)
        RaiseException(invalid_parameter_code, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

} // namespace

invalid_parameter_scope::invalid_parameter_scope(bool install) noexcept
{
    if (!install)
        return;
    installed_ = true;
    ++installed_scopes;
    // The run-times are the loaded modules that export the setter (asking for each known run-time by
    // name instead costs a search of the disk per absent one under Wine, milliseconds per call).
    // Processes with more modules than this are not expected; the rest would keep their handlers.
    HMODULE modules[1024];
    DWORD needed = 0;
    if (!K32EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed))
        return;
    std::size_t count = std::min<std::size_t>(needed / sizeof(HMODULE), std::size(modules));
    for (std::size_t i = 0; i < count && count_ < max_runtimes; ++i) {
        auto set = reinterpret_cast<setter>(
            reinterpret_cast<void*>(GetProcAddress(modules[i], "_set_invalid_parameter_handler")));
        // Wine's msvcrt.dll has no such export (its functions never call a handler); forwarding modules
        // such as api-ms-win-crt-runtime give the setter of the run-time they forward to, installed once.
        if (set == nullptr || installed_in(set))
            continue;
        replaced_[count_++] = {set, set(&raise_invalid_parameter)};
    }
}

bool invalid_parameter_scope::installed_in(setter set) const noexcept
{
    for (std::size_t i = 0; i < count_; ++i)
        if (replaced_[i].set == set)
            return true;
    return false;
}

invalid_parameter_scope::~invalid_parameter_scope() noexcept
{
    if (!installed_)
        return;
    while (count_ > 0) {
        const replaced& r = replaced_[--count_];
        r.set(r.previous);
    }
    --installed_scopes;
}

} // namespace velto::detail
