// Checks the 32-bit floating-point switches of the execution monitor in a 32-bit Linux process (run
// under qemu-i386-static): the same source as the DLL, with stand-ins for the two run-time functions
// that, like a run-time speaking for the x87 unit alone, read and write only the x87 control word.
// The switches must give the SSE unit the same masks and clear the flags of both units.
// Prints every failed check and exits non-zero if there was one.
#include <cstdint>
#include <cstdio>

unsigned _clearfp();
int _controlfp_s(unsigned* current, unsigned value, unsigned mask);

#include "libs/prg_exec_monitor/src/fpe.cpp"

namespace {

int failures = 0;

void check_eq(const char* what, int line, unsigned actual, unsigned expected)
{
    if (actual != expected) {
        ++failures;
        std::printf("FAIL line %d: %s is 0x%X, expected 0x%X\n", line, what, actual, expected);
    }
}

#define CHECK_EQ(what, actual, expected) check_eq(what, __LINE__, (actual), (expected))

// The run-time's exception bits and the x87 control word's mask bits, pair by pair.
struct bit_pair {
    unsigned runtime;
    unsigned x87;
};
constexpr bit_pair pairs[] = {{0x10, 0x1}, {0x80000, 0x2}, {0x8, 0x4}, {0x4, 0x8}, {0x2, 0x10}, {0x1, 0x20}};

std::uint16_t x87_control()
{
    std::uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return control;
}

std::uint16_t x87_status()
{
    std::uint16_t status;
    __asm__ volatile("fnstsw %0" : "=m"(status));
    return status;
}

unsigned mxcsr()
{
    unsigned csr;
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    return csr;
}

void set_mxcsr(unsigned csr)
{
    __asm__ volatile("ldmxcsr %0" : : "m"(csr));
}

// Sets the x87 flags given (with their exceptions masked, so nothing traps).
void set_x87_flags(std::uint16_t flags)
{
    struct {
        std::uint16_t control, unused1, status, unused2;
        std::uint32_t rest[5];
    } environment;
    __asm__ volatile("fnstenv %0" : "=m"(environment));
    environment.control |= 0x3F;
    environment.status |= flags;
    __asm__ volatile("fldenv %0" : : "m"(environment));
}

} // namespace

unsigned _clearfp()
{
    unsigned status = x87_status();
    __asm__ volatile("fnclex");
    return status;
}

int _controlfp_s(unsigned* current, unsigned value, unsigned mask)
{
    std::uint16_t control = x87_control();
    unsigned word = 0;
    for (const bit_pair& p : pairs)
        if (control & p.x87)
            word |= p.runtime;
    if (current != nullptr)
        *current = word;
    for (const bit_pair& p : pairs)
        if (mask & p.runtime)
            control = (value & p.runtime) ? (control | p.x87) : (control & ~p.x87);
    __asm__ volatile("fldcw %0" : : "m"(control));
    return 0;
}

int main()
{
    namespace fpe = velto::fpe;
    // A fresh thread: everything masked in both units.
    CHECK_EQ("nothing enabled at start", fpe::detail::nothing_enabled(), 1u);

    CHECK_EQ("enable(divide_by_zero) result", fpe::enable(fpe::divide_by_zero), 0u);
    CHECK_EQ("x87 masks", x87_control() & 0x3F, 0x3Bu);
    CHECK_EQ("SSE masks", mxcsr() & 0x1F80, 0x1D80u);
    CHECK_EQ("nothing enabled after enable", fpe::detail::nothing_enabled(), 0u);

    CHECK_EQ("enable(overflow | invalid) result", fpe::enable(fpe::overflow | fpe::invalid_operation),
             fpe::divide_by_zero);
    CHECK_EQ("x87 masks", x87_control() & 0x3F, 0x32u);
    CHECK_EQ("SSE masks", mxcsr() & 0x1F80, 0x1900u);

    CHECK_EQ("disable(all) result", fpe::disable(fpe::all),
             fpe::divide_by_zero | fpe::overflow | fpe::invalid_operation);
    CHECK_EQ("x87 masks", x87_control() & 0x3F, 0x3Fu);
    CHECK_EQ("SSE masks", mxcsr() & 0x1F80, 0x1F80u);
    CHECK_EQ("nothing enabled after disable", fpe::detail::nothing_enabled(), 1u);

    // An exception enabled in the SSE unit alone counts as enabled, and disabling reaches it.
    set_mxcsr(mxcsr() & ~0x200u);
    CHECK_EQ("nothing enabled with SSE division enabled", fpe::detail::nothing_enabled(), 0u);
    fpe::disable(fpe::divide_by_zero);
    CHECK_EQ("SSE masks after disable", mxcsr() & 0x1F80, 0x1F80u);

    // The switches and the direct clearing leave no flag in either unit; the other bits of MXCSR stay.
    set_x87_flags(0x4 | 0x20);
    set_mxcsr(mxcsr() | 0x8040 | 0x4 | 0x20);
    fpe::detail::clear_flags();
    CHECK_EQ("x87 flags after clear_flags", x87_status() & 0xFF, 0u);
    CHECK_EQ("SSE flags after clear_flags", mxcsr() & 0x3F, 0u);
    CHECK_EQ("flush-to-zero and denormals-are-zero", mxcsr() & 0x8040, 0x8040u);
    set_mxcsr(mxcsr() & ~0x8040u);

    set_x87_flags(0x8);
    set_mxcsr(mxcsr() | 0x8);
    fpe::enable(fpe::underflow);
    CHECK_EQ("x87 flags after enable", x87_status() & 0xFF, 0u);
    CHECK_EQ("SSE flags after enable", mxcsr() & 0x3F, 0u);
    CHECK_EQ("SSE masks after enable(underflow)", mxcsr() & 0x1F80, 0x1780u);

    if (failures == 0)
        std::printf("all floating-point checks passed\n");
    return failures == 0 ? 0 : 1;
}
