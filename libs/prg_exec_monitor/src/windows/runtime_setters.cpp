#include "runtime_setters.hpp"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <iterator>

namespace velto::detail {

namespace {

using notification_function = VOID(CALLBACK*)(ULONG reason, const void* data, PVOID context);
using register_function = LONG(NTAPI*)(ULONG flags, notification_function notify, PVOID context, PVOID* cookie);
using unregister_function = LONG(NTAPI*)(PVOID cookie);

// Asks every loaded module for the setter (asking for each known run-time by name instead costs a
// search of the disk per absent one under Wine, milliseconds per call). Processes with more modules
// than this are not expected; the rest would keep their handlers.
std::size_t find_setters(invalid_parameter_setter (&setters)[max_runtimes]) noexcept
{
    HMODULE modules[1024];
    DWORD needed = 0;
    if (!K32EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed))
        return 0;
    std::size_t modules_count = std::min<std::size_t>(needed / sizeof(HMODULE), std::size(modules));
    std::size_t count = 0;
    for (std::size_t i = 0; i < modules_count && count < max_runtimes; ++i) {
        auto set = reinterpret_cast<invalid_parameter_setter>(
            reinterpret_cast<void*>(GetProcAddress(modules[i], "_set_invalid_parameter_handler")));
        // Wine's msvcrt.dll has no such export (its functions never call a handler); forwarding modules
        // such as api-ms-win-crt-runtime give the setter of the run-time they forward to, kept once.
        if (set == nullptr || std::find(setters, setters + count, set) != setters + count)
            continue;
        setters[count++] = set;
    }
    return count;
}

// Registers the loader's notification, which keeps the published search valid, and removes it
// before this library's code is gone.
class module_watch {
public:
    module_watch() noexcept
    {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        auto register_notification = reinterpret_cast<register_function>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrRegisterDllNotification")));
        unregister_ = reinterpret_cast<unregister_function>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnregisterDllNotification")));
        known_setters.notified = register_notification != nullptr && unregister_ != nullptr &&
                                 register_notification(0, &modules_changed, nullptr, &cookie_) == 0;
    }

    ~module_watch()
    {
        if (known_setters.notified)
            unregister_(cookie_);
    }

    module_watch(const module_watch&) = delete;
    module_watch& operator=(const module_watch&) = delete;

private:
    // Called by the loader, under its lock, for every module loaded or unloaded.
    static VOID CALLBACK modules_changed(ULONG, const void*, PVOID)
    {
        known_setters.generation.fetch_add(1, std::memory_order_release);
    }

    unregister_function unregister_ = nullptr;
    PVOID cookie_ = nullptr;
};

SRWLOCK writer = SRWLOCK_INIT;

} // namespace

// Constant-initialised, so published before any code runs; the watch below is made after it.
published_setters known_setters;

namespace {

// Made while the library loads, under the loader's lock, which registering the notification takes
// too: made at first use instead, it could wait for that lock while holding its own initialisation
// guard, against a thread that runs a monitored call from inside the loader.
const module_watch watch;

} // namespace

std::size_t search_runtime_setters(invalid_parameter_setter (&setters)[max_runtimes]) noexcept
{
    if (!known_setters.notified)
        return find_setters(setters);
    AcquireSRWLockExclusive(&writer);
    known_setters.sequence.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    // Read before the search: a change during the search makes the next call search again.
    known_setters.searched_at.store(known_setters.generation.load(std::memory_order_acquire),
                                    std::memory_order_relaxed);
    const std::size_t count = find_setters(setters);
    known_setters.count.store(count, std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i)
        known_setters.setters[i].store(setters[i], std::memory_order_relaxed);
    known_setters.sequence.fetch_add(1, std::memory_order_release);
    ReleaseSRWLockExclusive(&writer);
    return count;
}

} // namespace velto::detail
