// The address search of the wait-state lists as the 32-bit library compiles it (SSE2 enabled for the
// one function, four addresses a vector), built for 32-bit Linux and run under qemu-i386-static,
// since 32-bit Windows code cannot run here. Calls arrive with every stack misalignment that 32-bit
// Windows callers may have.
#include "../../../libs/atomic/src/find_address.hpp"

#include <alloca.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace lock_pool = velto::atomics::detail::lock_pool;

namespace {

int failures = 0;

void expect(bool ok, const char* what, std::size_t count, std::size_t index, std::size_t got)
{
    if (!ok && ++failures <= 20)
        std::printf("FAIL %s: count %zu, address %zu, got %zu\n", what, count, index, got);
}

// Shifts the stack by skew bytes before calling the search.
__attribute__((noinline)) std::size_t call_skewed(unsigned skew, const volatile void* const* addrs,
                                                  const volatile void* addr, std::size_t count)
{
    volatile char* pad = static_cast<volatile char*>(alloca(skew + 1));
    pad[0] = 0;
    return lock_pool::find_address_sse2(addrs, addr, count);
}

} // namespace

int main()
{
    static_assert(sizeof(void*) == 4, "the harness checks the 32-bit search");
    for (std::size_t count = 0; count <= 100; ++count) {
        const std::size_t capacity = (count + 3) / 4 * 4 + 4;
        std::vector<const volatile void*> slots(capacity, nullptr);
        for (std::size_t i = 0; i < count; ++i)
            slots[i] = reinterpret_cast<const volatile void*>(0x10000u + 0x1010u * i + (i % 7));
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t got = call_skewed(static_cast<unsigned>(i % 16), slots.data(), slots[i], count);
            expect(got == i, "present", count, i, got);
        }
        for (std::uintptr_t absent : {std::uintptr_t{0x0FFF0}, std::uintptr_t{0x10001}, std::uintptr_t{0xFFFFFFFF},
                                      std::uintptr_t{0x10000u + 0x1010u * count}}) {
            const std::size_t got = call_skewed(static_cast<unsigned>(count % 16), slots.data(),
                                                reinterpret_cast<const volatile void*>(absent), count);
            expect(got >= count, "absent", count, absent, got);
        }
    }
    if (failures == 0)
        std::printf("ok: 32-bit address search, counts 0 to 100\n");
    return failures == 0 ? 0 : 1;
}
