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

// The setters found last time, valid while no module was loaded or unloaded since; the loader tells
// of every change through its notification. Without the notification the modules are asked each time.
class setter_cache {
public:
    setter_cache() noexcept
    {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        auto register_notification = reinterpret_cast<register_function>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrRegisterDllNotification")));
        unregister_ = reinterpret_cast<unregister_function>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnregisterDllNotification")));
        if (register_notification != nullptr && unregister_ != nullptr &&
            register_notification(0, &modules_changed, this, &cookie_) != 0)
            cookie_ = nullptr;
    }

    // The callback must be gone before this library's code is.
    ~setter_cache()
    {
        if (cookie_ != nullptr)
            unregister_(cookie_);
    }

    setter_cache(const setter_cache&) = delete;
    setter_cache& operator=(const setter_cache&) = delete;

    std::size_t get(invalid_parameter_setter (&setters)[max_runtimes]) noexcept
    {
        if (cookie_ == nullptr)
            return find_setters(setters);
        AcquireSRWLockShared(&lock_);
        bool current = filled_ && filled_at_ == generation_.load(std::memory_order_acquire);
        if (current)
            std::copy(setters_, setters_ + count_, setters);
        std::size_t count = count_;
        ReleaseSRWLockShared(&lock_);
        if (current)
            return count;

        AcquireSRWLockExclusive(&lock_);
        // Read before the search: a change during the search makes the next call search again.
        filled_at_ = generation_.load(std::memory_order_acquire);
        count_ = find_setters(setters_);
        filled_ = true;
        std::copy(setters_, setters_ + count_, setters);
        count = count_;
        ReleaseSRWLockExclusive(&lock_);
        return count;
    }

private:
    // Called by the loader, under its lock, for every module loaded or unloaded.
    static VOID CALLBACK modules_changed(ULONG, const void*, PVOID context)
    {
        static_cast<setter_cache*>(context)->generation_.fetch_add(1, std::memory_order_release);
    }

    unregister_function unregister_ = nullptr;
    PVOID cookie_ = nullptr;
    std::atomic<unsigned> generation_{0};
    SRWLOCK lock_ = SRWLOCK_INIT;
    bool filled_ = false;
    unsigned filled_at_ = 0;
    std::size_t count_ = 0;
    invalid_parameter_setter setters_[max_runtimes];
};

} // namespace

std::size_t runtime_setters(invalid_parameter_setter (&setters)[max_runtimes]) noexcept
{
    static setter_cache cache;
    return cache.get(setters);
}

} // namespace velto::detail
