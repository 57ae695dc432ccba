// Every export gives the same bits and errno whatever precision the caller's x87 control word sets:
// 64-bit (0x37F, what mingw's start-up code sets), 53-bit (0x27F, what programs built with the
// platform's compiler start with) and 24-bit (0x07F). The libraries compute in SSE2 only, so the
// precision control must change nothing, on i686 and x86_64 alike.
#include "libraries.hpp"
#include "samples.hpp"
#include <tests/support/fp_control.hpp>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace math_test {
namespace {

using math_test::bits_of_result;

namespace tr1 = velto::math::tr1;
using velto::test::set_x87_control_word;
using velto::test::x87_control_word;

// One export at one argument pair: the result's bits. Only integer work and calls happen in here, so
// the test itself does no x87 arithmetic under the changed control word.
struct function {
    const char* name;
    std::uint64_t (*call)(double x, double y);
};

#define UNARY(name)                                                                                          \
    {"velto_" #name, [](double x, double) { return bits_of_result(velto_##name(x)); }},                          \
    {"velto_" #name "f", [](double x, double) { return bits_of_result(velto_##name##f(static_cast<float>(x))); }}, \
    {"velto_" #name "l", [](double x, double) { return bits_of_result(velto_##name##l(x)); }}
#define BINARY(name)                                                                                         \
    {"velto_" #name, [](double x, double y) { return bits_of_result(velto_##name(x, y)); }},                     \
    {"velto_" #name "f",                                                                                     \
     [](double x, double y) { return bits_of_result(velto_##name##f(static_cast<float>(x), static_cast<float>(y))); }}, \
    {"velto_" #name "l", [](double x, double y) { return bits_of_result(velto_##name##l(x, y)); }}
#define CLASSIFY(name)                                                                                       \
    {#name "<double>", [](double x, double) { return bits_of_result(tr1::name(x)); }},                           \
    {#name "<float>", [](double x, double) { return bits_of_result(tr1::name(static_cast<float>(x))); }},        \
    {#name "<long double>", [](double x, double) { return bits_of_result(tr1::name(static_cast<velto_long_double>(x))); }}

const function functions[] = {
    UNARY(acosh), UNARY(asinh), UNARY(atanh), UNARY(cbrt), BINARY(copysign), UNARY(erf), UNARY(erfc),
    UNARY(expm1), BINARY(fmax), BINARY(fmin), BINARY(hypot), UNARY(lgamma), UNARY(llround), UNARY(log1p),
    UNARY(lround), BINARY(nextafter), BINARY(nexttoward), UNARY(round), UNARY(tgamma), UNARY(trunc),
    CLASSIFY(fpclassify), CLASSIFY(isfinite), CLASSIFY(isinf), CLASSIFY(isnan), CLASSIFY(isnormal),
    CLASSIFY(signbit),
};

#undef UNARY
#undef BINARY
#undef CLASSIFY

struct outcome {
    std::uint64_t bits;
    int error;
    bool operator==(const outcome& o) const { return bits == o.bits && error == o.error; }
};

// Every function at every sample (each x with a partner y), under the given control word.
std::vector<outcome> run_all(unsigned short cw, const std::vector<double>& xs)
{
    std::vector<outcome> out;
    out.reserve(std::size(functions) * xs.size());
    const unsigned short saved = x87_control_word();
    set_x87_control_word(cw);
    const unsigned short in_effect = x87_control_word();
    for (const auto& f : functions) {
        for (std::size_t i = 0; i < xs.size(); ++i) {
            errno = errno_untouched;
            const std::uint64_t bits = f.call(xs[i], xs[(i * 7 + 3) % xs.size()]);
            out.push_back({bits, errno});
        }
    }
    set_x87_control_word(saved);
    EXPECT_EQ(in_effect, cw) << "the control word did not take effect";
    return out;
}

// Whether loading a double onto the x87 stack and storing it back keeps its bits under a 24-bit
// precision control, as the processor's manuals require. QEMU's software emulation rounds such loads,
// which changes every double an export returns on i686 (in ST0) before the test can see it.
bool x87_loads_are_exact()
{
    volatile double in = 0.96242365011920689, out = 0;
    const unsigned short saved = x87_control_word();
    set_x87_control_word(0x07F);
    asm volatile("fldl %1\n\tfstpl %0" : "=m"(out) : "m"(in));
    set_x87_control_word(saved);
    return out == in;
}

TEST(x87_control_word, results_and_errno_do_not_depend_on_the_precision_control)
{
    if (!x87_loads_are_exact())
        GTEST_SKIP() << "this processor rounds x87 loads to the precision control, so returned doubles "
                        "change outside the libraries";
    const std::vector<double> xs = sample_arguments();
    const std::vector<outcome> reference = run_all(0x37F, xs);
    for (unsigned short cw : {0x27F, 0x07F}) {
        const std::vector<outcome> other = run_all(cw, xs);
        ASSERT_EQ(other.size(), reference.size());
        int reported = 0;
        for (std::size_t k = 0; k < other.size() && reported < 20; ++k) {
            if (other[k] == reference[k])
                continue;
            const std::size_t i = k % xs.size();
            ADD_FAILURE() << "control word 0x" << std::hex << cw << ": " << functions[k / xs.size()].name << "("
                          << testing::PrintToString(xs[i]) << ", " << testing::PrintToString(xs[(i * 7 + 3) % xs.size()])
                          << ") gives bits 0x" << other[k].bits << " errno " << std::dec << other[k].error
                          << ", under 0x37F 0x" << std::hex << reference[k].bits << " errno " << std::dec
                          << reference[k].error;
            ++reported;
        }
    }
}

} // namespace
} // namespace math_test
