// A pointer-sized value per thread in a slot of the platform's thread storage, read and written in
// the thread block itself: one instruction, where TlsGetValue and TlsSetValue are each a call into
// kernel32 that also clears the thread's last error (which a monitored function may leave for its
// caller). The value belongs to nobody: a thread that ends takes it along and needs no clean-up.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_THREAD_SLOT_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_THREAD_SLOT_HPP

#include <windows.h>

#include <cstdint>

namespace velto::detail {

class thread_slot {
public:
    thread_slot() noexcept : index_(TlsAlloc()) {}
    ~thread_slot()
    {
        if (index_ != TLS_OUT_OF_INDEXES)
            TlsFree(index_);
    }
    thread_slot(const thread_slot&) = delete;
    thread_slot& operator=(const thread_slot&) = delete;

    // False when the process had no slot left; get() then reads null and set() does nothing.
    bool valid() const noexcept { return index_ != TLS_OUT_OF_INDEXES; }

    void* get() const noexcept
    {
        if (index_ >= direct_slots)
            return get_elsewhere();
        void* value;
#if defined(_WIN64)
        __asm__ volatile("movq %%gs:%c1(,%2,8), %0" : "=r"(value) : "i"(slots_offset), "r"(std::uintptr_t{index_}));
#else
        __asm__ volatile("movl %%fs:%c1(,%2,4), %0" : "=r"(value) : "i"(slots_offset), "r"(index_));
#endif
        return value;
    }

    void set(void* value) const noexcept
    {
        if (index_ >= direct_slots)
            return set_elsewhere(value);
#if defined(_WIN64)
        __asm__ volatile("movq %0, %%gs:%c1(,%2,8)"
                         :
                         : "r"(value), "i"(slots_offset), "r"(std::uintptr_t{index_})
                         : "memory");
#else
        __asm__ volatile("movl %0, %%fs:%c1(,%2,4)" : : "r"(value), "i"(slots_offset), "r"(index_) : "memory");
#endif
    }

private:
    // The first 64 slots lie in the thread block (TlsSlots); later ones in a block that TlsSetValue
    // allocates on the thread's first use, left to the platform's functions.
    static constexpr DWORD direct_slots = 64;
#if defined(_WIN64)
    static constexpr unsigned slots_offset = 0x1480;
#else
    static constexpr unsigned slots_offset = 0xE10;
#endif

    // Through the platform's functions, which keep the caller's last error only if told to.
    [[gnu::noinline]] void* get_elsewhere() const noexcept
    {
        if (!valid())
            return nullptr;
        const DWORD error = GetLastError();
        void* value = TlsGetValue(index_);
        SetLastError(error);
        return value;
    }

    [[gnu::noinline]] void set_elsewhere(void* value) const noexcept
    {
        if (!valid())
            return;
        const DWORD error = GetLastError();
        TlsSetValue(index_, value);
        SetLastError(error);
    }

    DWORD index_;
};

} // namespace velto::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_THREAD_SLOT_HPP
