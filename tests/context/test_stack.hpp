// Stacks for the context tests: committed memory of their own, released when the test ends.
#ifndef VELTO_TESTS_CONTEXT_TEST_STACK_HPP
#define VELTO_TESTS_CONTEXT_TEST_STACK_HPP

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace velto::test {

class test_stack {
public:
    // MEM_RESERVE | MEM_COMMIT commits the whole range at once, so the stack has no guard page and
    // never grows lazily; a failed allocation throws, so base_ is never null afterwards.
    explicit test_stack(std::size_t size = 256 * 1024) : size_(size)
    {
        base_ = static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (base_ == nullptr)
            throw std::runtime_error("test_stack: VirtualAlloc failed");
    }
    // Copying is deleted because two copies would each VirtualFree the same region in their
    // destructors.
    test_stack(const test_stack&) = delete;
    test_stack& operator=(const test_stack&) = delete;
    ~test_stack() { VirtualFree(base_, 0, MEM_RELEASE); }

    // top() is one past the last byte, where a downward-growing stack starts; contains treats
    // [bottom, top) as half-open, so top itself is outside.
    void* top() const { return base_ + size_; }
    void* bottom() const { return base_; }
    std::size_t size() const { return size_; }
    bool contains(const void* p) const
    {
        auto a = reinterpret_cast<std::uintptr_t>(p);
        return a >= reinterpret_cast<std::uintptr_t>(base_) && a < reinterpret_cast<std::uintptr_t>(top());
    }

private:
    std::size_t size_;
    char* base_;
};

} // namespace velto::test

#endif // VELTO_TESTS_CONTEXT_TEST_STACK_HPP
