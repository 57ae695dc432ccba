// The lock pool's fixed memory layout, read from the outside: a bucket is the lock-state handle that
// short_lock returns, and its list header and wait states are reached through it. Tests look inside
// through these views rather than through hooks in the library.
#ifndef VELTO_TESTS_ATOMIC_POOL_LAYOUT_HPP
#define VELTO_TESTS_ATOMIC_POOL_LAYOUT_HPP

#include <velto/atomic/detail/lock_pool.hpp>

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace velto::test::pool {

namespace lock_pool = velto::atomics::detail::lock_pool;

struct wait_state {
    std::uint32_t ref_count;
    std::uint32_t index;
    CONDITION_VARIABLE cond;
};

struct header {
    std::uint32_t size;
    std::uint32_t capacity;
};

struct bucket {
    SRWLOCK lock;
    header* m_header;
    bool m_release_spares;
};

inline bucket& bucket_at(void* vls)
{
    return *static_cast<bucket*>(vls);
}

inline wait_state& view(lock_pool::wait_state* w)
{
    return *reinterpret_cast<wait_state*>(w);
}

inline lock_pool::wait_state* handle(wait_state* w)
{
    return reinterpret_cast<lock_pool::wait_state*>(w);
}

// The address array starts 16 bytes into the header block; the wait-state array follows it.
inline const volatile void* const* addresses(const header* h)
{
    return reinterpret_cast<const volatile void* const*>(reinterpret_cast<const unsigned char*>(h) + 16);
}

inline lock_pool::wait_state* const* wait_states(const header* h)
{
    return reinterpret_cast<lock_pool::wait_state* const*>(reinterpret_cast<const unsigned char*>(h) + 16 +
                                                           sizeof(void*) * h->capacity);
}

// A distinct, never dereferenced address; the high half varies too on 64-bit, so that searches must
// compare whole pointers.
inline const volatile void* fake_address(std::uintptr_t n)
{
    std::uintptr_t value = 0x10000 + 16 * n;
#if UINTPTR_MAX > 0xFFFFFFFFu
    value += (n % 3) << 32;
#endif
    return reinterpret_cast<const volatile void*>(value);
}

inline HMODULE pool_module()
{
    return GetModuleHandleW(L"velto_atomic_debug.dll");
}

// Where the pool gets its memory: list headers from the C run-time's aligned allocator, wait states
// from the non-throwing operator new of the C++ run-time.
constexpr const char* crt_dll = "msvcrt.dll";
constexpr const char* cxx_dll = "libstdc++-6.dll";
#if UINTPTR_MAX > 0xFFFFFFFFu
constexpr const char* nothrow_new = "_ZnwyRKSt9nothrow_t";
#else
constexpr const char* nothrow_new = "_ZnwjRKSt9nothrow_t";
#endif

// Holds one bucket's lock for a scope. Each test works in a bucket of its own, so that the tests of one
// program also pass when run in one process.
class locked_bucket {
public:
    explicit locked_bucket(std::size_t index) : vls_(lock_pool::short_lock(index)) {}
    locked_bucket(const locked_bucket&) = delete;
    locked_bucket& operator=(const locked_bucket&) = delete;
    ~locked_bucket() { lock_pool::unlock(vls_); }

    void* vls() const { return vls_; }
    bucket& get() const { return bucket_at(vls_); }
    header* list() const { return get().m_header; }

private:
    void* vls_;
};

} // namespace velto::test::pool

#endif // VELTO_TESTS_ATOMIC_POOL_LAYOUT_HPP
