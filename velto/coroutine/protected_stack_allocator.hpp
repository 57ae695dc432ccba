// A stack allocator for coroutines: committed memory with guard pages below it, so that a coroutine
// overflowing its stack gets a stack-overflow exception, as a thread does, instead of overwriting
// whatever lies below. One allocation holds, from its lowest address: a no-access page, two guard
// pages (PAGE_GUARD), then the usable pages. While the coroutine runs, the thread block describes the
// whole allocation as its stack: the system raises the overflow when the guard pages are touched and
// lets its handlers run in them; the no-access page stops what overflows even that.
//
//   velto::coroutines::protected_stack_allocator alloc(256 * 1024);
//   velto::coroutines::stack_context s = alloc.allocate(); // s.sp: top, s.size: usable bytes
//   ...
//   alloc.deallocate(s);
#ifndef VELTO_COROUTINE_PROTECTED_STACK_ALLOCATOR_HPP
#define VELTO_COROUTINE_PROTECTED_STACK_ALLOCATOR_HPP

#include <velto/coroutine/stack_context.hpp>
#include <velto/coroutine/stack_traits.hpp>
#include <velto/system/error_code.hpp>
#include <velto/system/system_error.hpp>
#include <velto/throw_exception.hpp>

#include <windows.h>

#include <cstddef>
#include <new>
#include <stdexcept>

namespace velto::coroutines {

class protected_stack_allocator {
public:
    protected_stack_allocator() : size_(stack_traits::default_size()) {}

    // size: usable bytes, rounded up to whole pages; at least stack_traits::minimum_size().
    explicit protected_stack_allocator(std::size_t size) : size_(size)
    {
        if (size < stack_traits::minimum_size())
            throw std::invalid_argument(
                "velto::coroutines::protected_stack_allocator: stack size below stack_traits::minimum_size()");
    }

    std::size_t size() const noexcept { return size_; }

    // Throws std::bad_alloc when the memory cannot be had, system_error when the guard page cannot be
    // set up.
    stack_context allocate()
    {
        const std::size_t page = stack_traits::page_size();
        const std::size_t usable = (size_ + page - 1) / page * page;
        auto* base = static_cast<char*>(
            ::VirtualAlloc(nullptr, usable + reserved_pages * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (base == nullptr)
            throw std::bad_alloc();
        DWORD old = 0;
        if (!::VirtualProtect(base, page, PAGE_NOACCESS, &old) ||
            !::VirtualProtect(base + page, (reserved_pages - 1) * page, PAGE_READWRITE | PAGE_GUARD, &old)) {
            const DWORD error = ::GetLastError();
            ::VirtualFree(base, 0, MEM_RELEASE);
            throw_wrapped(system::system_error(static_cast<int>(error), system::system_category(),
                                               "velto::coroutines::protected_stack_allocator: VirtualProtect"));
        }
        stack_context s;
        s.size = usable;
        s.sp = base + reserved_pages * page + usable;
        return s;
    }

    void deallocate(stack_context& s) noexcept
    {
        if (s.sp == nullptr)
            return;
        // The reservation starts below the usable part, with the no-access and guard pages.
        ::VirtualFree(static_cast<char*>(s.sp) - s.size - reserved_pages * stack_traits::page_size(), 0,
                      MEM_RELEASE);
        s = stack_context();
    }

private:
    // Below the usable pages: one no-access page and two guard pages.
    static constexpr std::size_t reserved_pages = 3;

    std::size_t size_;
};

} // namespace velto::coroutines

#endif // VELTO_COROUTINE_PROTECTED_STACK_ALLOCATOR_HPP
