#include "module_epoch.hpp"

#include <windows.h>

#include <atomic>
#include <cstdlib>

namespace velto::stacktrace::detail {

namespace {

// The loader's DLL notifications (ntdll, Windows Vista and later, and Wine), found by name.
using notification_function = VOID(CALLBACK*)(ULONG reason, const void* data, PVOID context);
using register_function = LONG(NTAPI*)(ULONG flags, notification_function notify, PVOID context, PVOID* cookie);
using unregister_function = LONG(NTAPI*)(PVOID cookie);

std::atomic<std::uint32_t> changes{0};
std::atomic<bool> following{false};
PVOID cookie = nullptr;

// Called by the loader, under its lock, for every module loaded or unloaded. Loads count too: the
// unload notice comes while the module is still mapped, so an answer may be cached after it, and
// only the load of the next module at that place tells that the answer is stale.
VOID CALLBACK on_dll_notification(ULONG, const void*, PVOID)
{
    changes.fetch_add(1, std::memory_order_release);
}

void stop_following() noexcept
{
    // Changes are no longer counted from here on.
    following.store(false, std::memory_order_release);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto unregister = ntdll == nullptr ? nullptr
        : reinterpret_cast<unregister_function>(
              reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnregisterDllNotification")));
    if (unregister != nullptr && cookie != nullptr)
        unregister(cookie);
    cookie = nullptr;
}

// At load; the registration goes again at unload or process exit, before this code is unmapped.
[[maybe_unused]] const bool registered = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto register_notification = ntdll == nullptr ? nullptr
        : reinterpret_cast<register_function>(
              reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrRegisterDllNotification")));
    if (register_notification == nullptr || register_notification(0, on_dll_notification, nullptr, &cookie) < 0)
        return false;
    following.store(true, std::memory_order_release);
    std::atexit(stop_following);
    return true;
}();

} // namespace

bool module_epoch(std::uint32_t& epoch) noexcept
{
    epoch = changes.load(std::memory_order_acquire);
    return following.load(std::memory_order_acquire);
}

} // namespace velto::stacktrace::detail
