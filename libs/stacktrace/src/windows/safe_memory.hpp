// Reads of memory that may not be there, for walks of a stack that a fault interrupted: the walk
// runs inside the fault's handlers, where touching an unmapped or guard page would fault again. The
// calling thread's own stack is read directly within its bounds; any other memory only after the
// system has described it as committed and readable.
#ifndef VELTO_LIBS_STACKTRACE_SRC_WINDOWS_SAFE_MEMORY_HPP
#define VELTO_LIBS_STACKTRACE_SRC_WINDOWS_SAFE_MEMORY_HPP

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velto::stacktrace::detail {

class safe_memory {
public:
    // `sp`: the stack pointer of the context being walked. When it lies in the calling thread's
    // stack, everything from it up to the stack's base is in use, and so readable.
    explicit safe_memory(std::uintptr_t sp) noexcept
    {
        std::uintptr_t bottom;
        std::uintptr_t base;
        // The thread block's DeallocationStack (the bottom of the stack's reservation) and StackBase.
#if defined(_WIN64)
        __asm__("movq %%gs:0x1478, %0" : "=r"(bottom));
        __asm__("movq %%gs:0x08, %0" : "=r"(base));
#else
        __asm__("movl %%fs:0xE0C, %0" : "=r"(bottom));
        __asm__("movl %%fs:0x04, %0" : "=r"(base));
#endif
        if (bottom < sp && sp < base)
            stack_ = {sp, base};
    }

    // Whether [address, address + size) is committed and can be read without a fault.
    bool readable(std::uintptr_t address, std::size_t size) noexcept
    {
        if (stack_.holds(address, size) || recent_.holds(address, size))
            return true;
        // A range may cross a few regions of different protection (an image's sections).
        for (int regions = 0; regions < 4; ++regions) {
            range r;
            if (!describe(address, r) || !is_readable(r.protection))
                return false;
            recent_ = r;
            if (r.holds(address, size))
                return true;
            size -= r.end - address;
            address = r.end;
        }
        return false;
    }

    template <class T>
    bool read(std::uintptr_t address, T& value) noexcept
    {
        if (!readable(address, sizeof value))
            return false;
        std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
        return true;
    }

    // Whether `address` lies in committed memory that can be executed: where a return address must
    // point.
    bool executable(std::uintptr_t address) noexcept
    {
        if (code_.holds(address, 1))
            return true;
        range r;
        if (!describe(address, r) || !is_executable(r.protection))
            return false;
        code_ = r;
        return true;
    }

    // Whether `address` lies in executable memory of a loaded image (not code made at run time,
    // which may be freed and replaced without the loader knowing).
    bool executable_image(std::uintptr_t address) noexcept
    {
        return executable(address) && code_.holds(address, 1) && code_.image;
    }

private:
    struct range {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        DWORD protection = 0;
        bool image = false;

        bool holds(std::uintptr_t address, std::size_t size) const noexcept
        {
            return address >= begin && address < end && size <= end - address;
        }
    };

    static bool describe(std::uintptr_t address, range& r) noexcept
    {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) != sizeof info ||
            info.State != MEM_COMMIT || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0)
            return false;
        const auto begin = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
        r = {begin, begin + info.RegionSize, info.Protect & 0xFF, info.Type == MEM_IMAGE};
        return r.end > begin;
    }

    static bool is_readable(DWORD protection) noexcept
    {
        return (protection & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
    }

    static bool is_executable(DWORD protection) noexcept
    {
        return (protection & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
    }

    range stack_;  // [sp, StackBase) when sp lies in the calling thread's stack
    range recent_; // the last readable region the system described
    range code_;   // the last executable region the system described
};

} // namespace velto::stacktrace::detail

#endif // VELTO_LIBS_STACKTRACE_SRC_WINDOWS_SAFE_MEMORY_HPP
