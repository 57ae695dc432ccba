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
// Readers take no lock (every call of the monitor reads): the search is published under a sequence
// count, odd while it is being written, and a reader that sees the count move searches itself.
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
        const unsigned generation = generation_.load(std::memory_order_acquire);
        const unsigned sequence = sequence_.load(std::memory_order_acquire);
        if (sequence % 2 == 0 && sequence != 0 && searched_at_.load(std::memory_order_relaxed) == generation) {
            std::size_t count = count_.load(std::memory_order_relaxed);
            for (std::size_t i = 0; i < count; ++i)
                setters[i] = setters_[i].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == sequence)
                return count;
        }

        AcquireSRWLockExclusive(&writer_);
        sequence_.fetch_add(1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        // Read before the search: a change during the search makes the next call search again.
        searched_at_.store(generation_.load(std::memory_order_acquire), std::memory_order_relaxed);
        std::size_t count = find_setters(setters);
        count_.store(count, std::memory_order_relaxed);
        for (std::size_t i = 0; i < count; ++i)
            setters_[i].store(setters[i], std::memory_order_relaxed);
        sequence_.fetch_add(1, std::memory_order_release);
        ReleaseSRWLockExclusive(&writer_);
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
    // 0 until the first search is published.
    std::atomic<unsigned> sequence_{0};
    std::atomic<unsigned> searched_at_{0};
    std::atomic<std::size_t> count_{0};
    std::atomic<invalid_parameter_setter> setters_[max_runtimes] = {};
    SRWLOCK writer_ = SRWLOCK_INIT;
};

// Made while the library loads, under the loader's lock, which registering the notification takes
// too: made at first use instead, it could wait for that lock while holding its own initialisation
// guard, against a thread that runs a monitored call from inside the loader.
setter_cache cache;

} // namespace

std::size_t runtime_setters(invalid_parameter_setter (&setters)[max_runtimes]) noexcept
{
    return cache.get(setters);
}

} // namespace velto::detail
