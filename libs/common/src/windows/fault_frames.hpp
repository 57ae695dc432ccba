// The stack of a structured exception where it happened, for the code that reports it: the monitor,
// and the coroutines, which raise the faults of a coroutine again where it was resumed. Frames are
// taken by the stack-trace capture library (velto_stacktrace_dump) when the program has loaded it;
// neither user links it, so without it there are no frames.
#ifndef VELTO_LIBS_COMMON_SRC_WINDOWS_FAULT_FRAMES_HPP
#define VELTO_LIBS_COMMON_SRC_WINDOWS_FAULT_FRAMES_HPP

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace velto::detail {

// What the coroutine library keeps, per thread, about the fault it is raising again where a
// coroutine was resumed: the frames inside the coroutine where it happened, which the context of
// the new raise no longer shows. The exception itself cannot carry them: the system's dispatch does
// not keep a record chained to it everywhere (32-bit Wine drops it).
struct raised_fault {
    DWORD code;
    const void* address;
    // The stack pointer of the context it is raised with, which tells this raise from any other.
    std::uintptr_t stack_pointer;
    HMODULE raiser; // the coroutine library, whose frames start that context's stack
    std::size_t count;
    const void* frames[64];
};

// The stack pointer of a context.
std::uintptr_t stack_pointer(const CONTEXT& context) noexcept;

// Up to `capacity` code addresses of the fault that `exception` reports, innermost first, into `out`;
// returns how many. For a fault that a coroutine raised again, they are the frames inside the
// coroutine where it happened, then those of the code that resumed it, less the coroutine library's
// own; otherwise those of the exception's context. Frames from the first one in `stop_at` on are left
// out (the bottom frames of a coroutine's stack); `stop_at` may be null. Runs in exception filters:
// it allocates nothing.
std::size_t fault_frames(const EXCEPTION_POINTERS& exception, const void** out, std::size_t capacity,
                         HMODULE stop_at) noexcept;

// The module holding `address`, or null.
HMODULE module_of(const void* address) noexcept;

// The function `name` of the first of `libraries` that the process has loaded, or null: how the
// libraries that link no stack-trace library use the ones a program links.
template <class Function>
Function loaded_function(std::initializer_list<const wchar_t*> libraries, const char* name) noexcept
{
    for (const wchar_t* library : libraries)
        if (HMODULE module = GetModuleHandleW(library))
            if (FARPROC f = GetProcAddress(module, name))
                return reinterpret_cast<Function>(reinterpret_cast<void*>(f));
    return nullptr;
}

} // namespace velto::detail

#endif // VELTO_LIBS_COMMON_SRC_WINDOWS_FAULT_FRAMES_HPP
