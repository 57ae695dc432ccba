// Every export gives the same bits and errno whatever the caller's MXCSR holds: flush-to-zero,
// denormals-are-zero and any rounding mode change nothing (the functions compute with subnormals kept
// and round-to-nearest), the caller's control bits are as they were after each call, exception flags
// accumulate, and an exception the caller unmasked still traps. nextafter and nexttoward are the
// exception the step rule makes: with flush-to-zero or denormals-are-zero set, their smallest step is
// the smallest normal value (next_test), so only the rounding mode is held against them here.
#include "libraries.hpp"
#include "samples.hpp"
#include <tests/support/fp_control.hpp>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace math_test {
namespace {

using math_test::bits_of_result;

using velto::test::read_mxcsr;
using velto::test::write_mxcsr;

constexpr unsigned flush_to_zero = 0x8000;
constexpr unsigned denormals_are_zero = 0x40;
constexpr unsigned round_down = 0x2000;
constexpr unsigned round_up = 0x4000;
constexpr unsigned round_toward_zero = 0x6000;
constexpr unsigned exception_flags = 0x3F;
constexpr unsigned inexact_flag = 0x20;
constexpr unsigned invalid_flag = 0x01;
constexpr unsigned inexact_mask = 0x1000;
constexpr unsigned all_exception_masks = 0x1F80;

// The caller's MXCSR with subnormals kept and round-to-nearest: the state the reference results are
// taken in.
unsigned default_mxcsr()
{
    return read_mxcsr() & ~(flush_to_zero | denormals_are_zero | round_toward_zero);
}

// One argument pair, in each library's type. The conversions happen before MXCSR changes: on x86_64
// this program's own conversions are SSE instructions, which the changed bits would affect.
struct arguments {
    double x, y;
    float fx, fy;
};

// One export. Only moves, integer work and the call itself happen in `call`.
struct function {
    const char* name;
    bool binary;
    bool steps;  // nextafter or nexttoward: the smallest step follows flush-to-zero and denormals-are-zero
    std::uint64_t (*call)(const arguments& a);
};

#define UNARY(name)                                                                                            \
    {"velto_" #name, false, false, [](const arguments& a) { return bits_of_result(velto_##name(a.x)); }},         \
    {"velto_" #name "f", false, false, [](const arguments& a) { return bits_of_result(velto_##name##f(a.fx)); }}, \
    {"velto_" #name "l", false, false, [](const arguments& a) { return bits_of_result(velto_##name##l(a.x)); }}
#define BINARY(name, steps)                                                                                     \
    {"velto_" #name, true, steps, [](const arguments& a) { return bits_of_result((velto_##name)(a.x, a.y)); }},  \
    {"velto_" #name "f", true, steps,                                                                          \
     [](const arguments& a) { return bits_of_result((velto_##name##f)(a.fx, a.fy)); }},                         \
    {"velto_" #name "l", true, steps, [](const arguments& a) { return bits_of_result((velto_##name##l)(a.x, a.y)); }}

const function functions[] = {
    UNARY(acosh), UNARY(asinh), UNARY(atanh), UNARY(cbrt), BINARY(copysign, false), UNARY(erf), UNARY(erfc),
    UNARY(expm1), BINARY(fmax, false), BINARY(fmin, false), BINARY(hypot, false), UNARY(lgamma),
    UNARY(llround), UNARY(log1p), UNARY(lround), BINARY(nextafter, true), UNARY(round), UNARY(tgamma),
    UNARY(trunc),
    // The direction is the platform's long double, a double for this program; the parentheses pass
    // it straight to the export, without the header's wrapper for wider long doubles.
    {"velto_nexttoward", true, true, [](const arguments& a) { return bits_of_result((velto_nexttoward)(a.x, a.y)); }},
    {"velto_nexttowardf", true, true,
     [](const arguments& a) { return bits_of_result((velto_nexttowardf)(a.fx, a.y)); }},
    {"velto_nexttowardl", true, true,
     [](const arguments& a) { return bits_of_result((velto_nexttowardl)(a.x, a.y)); }},
};

#undef UNARY
#undef BINARY

// Subnormal arguments of either type, arguments whose result is subnormal (erfc, tgamma), the smallest
// normal values, both sides of the bounds beyond which the functions read MXCSR (tiny and large for
// erf, erfc and tgamma, negative for tgamma and tgammaf, and those of erfcf), and a few ordinary and
// special values.
std::vector<double> first_arguments()
{
    return {0x1p-1074, -0x1p-1074, 0x3p-1074, 0x1p-1060, -0x1p-1060, 1e-310, -1e-310, 0x1p-1023,
            0x0.fffffffffffffp-1022, -0x1p-1030, 0x1p-149, -0x1p-149, 0x1p-140, static_cast<double>(1e-40f),
            0x1p-127, -0x1.8p-130, 0x1p-1022, -0x1p-1022, 0x1p-126, 26.6, 27.2, 27.9, 9.3, 9.8, 10.2,
            -171.5, -172.5, -175.5, -177.5, -36.5, -37.5, -38.5, -0x1p-970, -0x1.8p-961, -0x1p-959,
            0x1p-1013, 0x1.8p-1001, -0x1p-999, 25.99, -26.01, -127.5, -128.5, -169.5, 0x1p1022, 0x1.fp1021,
            -31.5, -32.5, -33.5, -34.5, 7.99, -8.01, 0.0, -0.0, 0.5, 1, -1, 2, 27, 3.375, 100, -2.5,
            1e300, inf, -inf, nan};
}

// The second argument of the binary functions.
std::vector<double> second_arguments()
{
    return {0x1p-1074, -0x1p-1074, 0x1p-1073, 1e-310, 0x1p-149, -0x1p-149, 0.0, -0.0, 1, -1, inf, nan};
}

// The arguments above, each with every second argument for the binary functions, then the common
// samples (every branch, every binade) with a partner each.
std::vector<arguments> argument_pairs(bool binary)
{
    std::vector<arguments> pairs;
    const std::vector<double> ys = second_arguments();
    for (double x : first_arguments()) {
        for (double y : ys) {
            pairs.push_back({x, y, static_cast<float>(x), static_cast<float>(y)});
            if (!binary)
                break;
        }
    }
    const std::vector<double> samples = sample_arguments();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double x = samples[i], y = samples[(i * 7 + 3) % samples.size()];
        pairs.push_back({x, y, static_cast<float>(x), static_cast<float>(y)});
    }
    return pairs;
}

struct outcome {
    std::uint64_t bits;
    int error;
    unsigned mxcsr_after;
};

// Every call of f under `mxcsr`, which is loaded before each call.
std::vector<outcome> run(const function& f, const std::vector<arguments>& pairs, unsigned mxcsr)
{
    std::vector<outcome> out(pairs.size());
    const unsigned saved = read_mxcsr();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        write_mxcsr(mxcsr);
        errno = errno_untouched;
        const std::uint64_t bits = f.call(pairs[i]);
        out[i] = {bits, errno, read_mxcsr()};
    }
    write_mxcsr(saved);
    return out;
}

TEST(mxcsr, results_and_errno_do_not_depend_on_flushing_or_the_rounding_mode)
{
    const unsigned reference_mxcsr = default_mxcsr();
    int reported = 0;
    std::size_t compared = 0, differing = 0;
    for (const auto& f : functions) {
        const std::vector<arguments> pairs = argument_pairs(f.binary);
        const std::vector<outcome> reference = run(f, pairs, reference_mxcsr);
        for (unsigned setting : {flush_to_zero | denormals_are_zero, flush_to_zero, denormals_are_zero, round_down,
                                 round_up, round_toward_zero, flush_to_zero | denormals_are_zero | round_up}) {
            if (f.steps && (setting & (flush_to_zero | denormals_are_zero)) != 0)
                continue;
            const std::vector<outcome> other = run(f, pairs, reference_mxcsr | setting);
            compared += pairs.size();
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                if (other[i].bits == reference[i].bits && other[i].error == reference[i].error)
                    continue;
                ++differing;
                if (reported == 30)
                    continue;
                ADD_FAILURE() << "MXCSR bits 0x" << std::hex << setting << ": " << f.name << "("
                              << testing::PrintToString(pairs[i].x)
                              << (f.binary ? ", " + testing::PrintToString(pairs[i].y) : std::string()) << ") gives 0x"
                              << other[i].bits << " " << errno_name(other[i].error) << ", by default 0x"
                              << reference[i].bits << " " << errno_name(reference[i].error);
                ++reported;
            }
        }
    }
    EXPECT_EQ(differing, 0u) << "of " << compared << " calls";
}

TEST(mxcsr, the_callers_control_bits_are_kept)
{
    const unsigned reference_mxcsr = default_mxcsr();
    int reported = 0;
    for (const auto& f : functions) {
        const std::vector<arguments> pairs = argument_pairs(f.binary);
        for (unsigned setting : {0u, flush_to_zero | denormals_are_zero, flush_to_zero, denormals_are_zero, round_down,
                                 round_up, round_toward_zero, flush_to_zero | denormals_are_zero | round_up}) {
            const unsigned caller = reference_mxcsr | setting;
            const std::vector<outcome> out = run(f, pairs, caller);
            for (std::size_t i = 0; i < pairs.size() && reported < 30; ++i) {
                if ((out[i].mxcsr_after & ~exception_flags) == (caller & ~exception_flags))
                    continue;
                ADD_FAILURE() << f.name << "(" << testing::PrintToString(pairs[i].x)
                              << (f.binary ? ", " + testing::PrintToString(pairs[i].y) : std::string())
                              << ") called with MXCSR 0x" << std::hex << caller << " leaves 0x" << out[i].mxcsr_after;
                ++reported;
            }
        }
    }
}

// Flags raised by the caller stay raised, and so do those the function raises: a call never clears
// one, also when it changed MXCSR for its own work.
TEST(mxcsr, exception_flags_accumulate)
{
    const unsigned reference_mxcsr = default_mxcsr() & ~exception_flags;
    const unsigned saved = read_mxcsr();
    const double expected = velto_cbrt(2);
    const float expected_f = velto_cbrtf(2);
    for (unsigned setting : {0u, flush_to_zero | denormals_are_zero, round_up}) {
        SCOPED_TRACE(testing::Message() << "MXCSR bits 0x" << std::hex << setting);
        write_mxcsr(reference_mxcsr | setting | invalid_flag);
        // The cube root of 2 is not a double: the result is inexact.
        const double root = velto_cbrt(2);
        const float root_f = velto_cbrtf(2);
        const unsigned after = read_mxcsr();
        write_mxcsr(saved);
        EXPECT_EQ(after & invalid_flag, invalid_flag) << "the caller's flag was cleared";
        EXPECT_EQ(after & inexact_flag, inexact_flag) << "the function's flag was lost";
        EXPECT_EQ(after & ~exception_flags, reference_mxcsr | setting);
        EXPECT_TRUE(same_double(root, expected));
        EXPECT_TRUE(same_float(root_f, expected_f));
    }
}

// Floating-point exceptions taken on this thread. Each masks every exception in the interrupted
// context, so the instruction completes when execution continues.
int traps_taken = 0;

LONG CALLBACK mask_and_continue(EXCEPTION_POINTERS* exception)
{
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    const bool floating_point = (code >= STATUS_FLOAT_DENORMAL_OPERAND && code <= STATUS_FLOAT_UNDERFLOW) ||
                                code == STATUS_FLOAT_MULTIPLE_FAULTS || code == STATUS_FLOAT_MULTIPLE_TRAPS;
    if (!floating_point)
        return EXCEPTION_CONTINUE_SEARCH;
    ++traps_taken;
    CONTEXT* context = exception->ContextRecord;
#if defined(_WIN64)
    context->MxCsr |= all_exception_masks;
    context->FltSave.MxCsr |= all_exception_masks;
#else
    // The extended registers of a 32-bit context are an FXSAVE image, with MXCSR at byte 24.
    DWORD mxcsr;
    std::memcpy(&mxcsr, context->ExtendedRegisters + 24, sizeof mxcsr);
    mxcsr |= all_exception_masks;
    std::memcpy(context->ExtendedRegisters + 24, &mxcsr, sizeof mxcsr);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

// The traps velto_cbrt(2), whose result is inexact, takes with the inexact exception unmasked under
// the given MXCSR bits.
int traps_of_an_inexact_call(unsigned setting)
{
    const unsigned saved = read_mxcsr();
    traps_taken = 0;
    write_mxcsr((default_mxcsr() | setting) & ~inexact_mask);
    const double root = velto_cbrt(2);
    write_mxcsr(saved);
    static_cast<void>(root);
    return traps_taken;
}

// The functions change the caller's flushing and rounding bits only: a caller who unmasked an
// exception still takes its trap inside them.
TEST(mxcsr, unmasked_exceptions_still_trap)
{
    void* handler = AddVectoredExceptionHandler(1, mask_and_continue);
    ASSERT_NE(handler, nullptr);
    const int by_default = traps_of_an_inexact_call(0);
    const int while_changed = traps_of_an_inexact_call(flush_to_zero | denormals_are_zero | round_up);
    RemoveVectoredExceptionHandler(handler);
    if (by_default == 0)
        GTEST_SKIP() << "this processor raises no SSE traps (QEMU's emulation does not)";
    EXPECT_GT(while_changed, 0);
}

} // namespace
} // namespace math_test
