// The libraries' arithmetic compiled as 32-bit x86 code with SSE2 (as the i686 DLLs are), with the
// same built-in elementary functions, run as a 32-bit Linux program under qemu: this machine cannot run
// 32-bit Windows code. Checks the exact functions' values, and that no function's result or errno
// depends on the precision set in the x87 control word.
#include "../../../libs/math/src/c99_functions.hpp"
#include "../samples.hpp"
#include "../x87_control_word.hpp"

#include <velto/math/special_functions/fpclassify.hpp>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <xmmintrin.h>

namespace {

int passed = 0;
int failed = 0;

template <class T>
bool same(T a, T b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

#define CHECK(expr)                                                                                      \
    do {                                                                                                 \
        if (expr) {                                                                                      \
            ++passed;                                                                                    \
        } else {                                                                                         \
            ++failed;                                                                                    \
            std::printf("FAIL line %d: %s\n", __LINE__, #expr);                                          \
        }                                                                                                \
    } while (0)

// errno of one call, primed with a value no function sets.
template <class F>
int errno_of(F f)
{
    errno = 12345;
    f();
    return errno;
}

using d = velto::math::detail::c99<double>;
using f = velto::math::detail::c99<float>;
using math_test::set_x87_control_word;
using math_test::x87_control_word;

void integer_rounding()
{
    // With a 32-bit long, 2147483647.5 rounds away from zero to 2147483648, one past LONG_MAX, so
    // the checks expect LONG_MAX and ERANGE; -2147483648.4 rounds to LONG_MIN itself, which fits
    // and leaves errno untouched.
    static_assert(sizeof(long) == 4, "a 32-bit long, as on Windows");
    CHECK(d::lround(2147483647.4) == LONG_MAX);
    CHECK(d::lround(2147483647.5) == LONG_MAX && errno_of([] { d::lround(2147483647.5); }) == ERANGE);
    CHECK(d::lround(-2147483648.4) == LONG_MIN && errno_of([] { d::lround(-2147483648.4); }) == 12345);
    // 9223372036854774784 is the largest double below 2^63 and fits; 2^63 does not (LLONG_MAX,
    // ERANGE), while -2^63 is exactly LLONG_MIN.
    CHECK(d::llround(9223372036854774784.0) == 9223372036854774784LL);
    CHECK(d::llround(-9223372036854775808.0) == LLONG_MIN && errno_of([] { d::llround(-0x1p63); }) == 12345);
    CHECK(d::llround(0x1p63) == LLONG_MAX && errno_of([] { d::llround(0x1p63); }) == ERANGE);
    // An odd whole number of magnitude 2^52 + 1 must come back unchanged.
    CHECK(d::llround(-4503599627370497.0) == -4503599627370497LL);
    // A float this large is already a whole number, so the language's own conversion gives the
    // expected value.
    CHECK(f::llround(-9.2233720e18f) == static_cast<long long>(-9.2233720e18f));
    // Halves round away from zero; the checks expect round(-0.3) to give +0.0 but trunc(-0.5) to
    // keep -0.0.
    CHECK(same(d::round(-2.5), -3.0) && same(d::round(-0.3), 0.0) && same(d::trunc(-0.5), -0.0));
    // 0.49999997f is the largest float below one half and must not round up to 1.
    CHECK(same(f::round(0.49999997f), 0.0f) && same(f::trunc(2.9f), 2.0f));
}

void neighbours()
{
    // Below 1 the spacing halves, so the step down is 2^-53 while the step up is 2^-52.
    CHECK(same(d::nextafter(1, 2), 1 + 0x1p-52) && same(d::nextafter(1, 0), 1 - 0x1p-53));
    CHECK(same(d::nextafter(0, 1), 0x1p-1074) && same(d::nextafter(0x1p-1074, 1), 0x1p-1073));
    CHECK(same(d::nextafter(0x1p-1000, 1), 0x1p-1000 + 0x1p-1052));
    // Stepping from the smallest subnormal down to zero is expected to leave errno as primed.
    CHECK(errno_of([] { d::nextafter(0x1p-1074, 0); }) == 12345);
    // At 2^-110 a float's spacing is 2^-110 × 2^-23 = 2^-133.
    CHECK(same(f::nextafter(0x1p-110f, 1), 0x1p-110f + 0x1p-133f) && same(f::nextafter(0, -1), -0x1p-149f));
    // The direction in the platform's long double, binary64.
    CHECK(same(d::nexttoward(1, 2.0L), 1 + 0x1p-52) && same(f::nexttoward(1, 1.0L - 0x1p-40L), 1 - 0x1p-24f));
    const unsigned saved = _mm_getcsr();
    // 0x8040 sets the SSE flush-to-zero and denormals-are-zero bits; under them the checks expect
    // the step from zero to land on the smallest normal instead of a subnormal.
    _mm_setcsr(saved | 0x8040u);
    const double up = d::nextafter(0, 1);
    const float down = f::nextafter(0, -1);
    // The saved MXCSR is restored, and the next check confirms the subnormal step is back.
    _mm_setcsr(saved);
    CHECK(same(up, 0x1p-1022) && same(down, -0x1p-126f));
    CHECK(same(d::nextafter(0, 1), 0x1p-1074));
}

void exact_functions()
{
    CHECK(same(d::hypot(3, 4), 5.0) && same(d::hypot(1, 1e-17), 1.0) && same(f::hypot(3, 4), 5.0f));
    CHECK(same(d::hypot(1.5e308, 1.5e308), __builtin_inf()));
    // The values the x86_64 build gives (cbrt uses frexp and ldexp only).
    CHECK(same(d::cbrt(27), 3 + 0x1p-51) && same(d::cbrt(-8), -2.0));
    CHECK(same(d::cbrt(1e-310), 4.6415888336127748e-104));
    // When the arguments compare equal, the checks expect fmax and fmin to return the first one,
    // sign included.
    CHECK(same(d::copysign(3, -0.0), -3.0) && same(d::fmax(-0.0, 0.0), -0.0) && same(d::fmin(0.0, -0.0), 0.0));
    // The float library's checked narrowing of a double result.
    CHECK(same(velto::math::policies::checked_narrowing_cast<float>(-6.0316608221785073e-49), 0.0f));
    // The value lies between 2^-149 and 1.5 × 2^-149, so it narrows to 2^-149, a subnormal result
    // reported as ERANGE.
    CHECK(errno_of([] { velto::math::policies::checked_narrowing_cast<float>(2.0884875837625449e-45); }) == ERANGE);
    CHECK(same(velto::math::policies::checked_narrowing_cast<float>(2.0884875837625449e-45), 0x1p-149f));
}

void classification()
{
    using velto::math::detail::fp_classify;
    static_assert(sizeof(long double) == 8, "the platform's long double, as the DLLs are built");
    // The checks expect the codes -2 subnormal, 0 zero, -1 normal, 1 infinite and 2 NaN.
    CHECK(fp_classify(0x1p-1074L) == -2 && fp_classify(-0.0L) == 0 && fp_classify(1e300L) == -1);
    CHECK(fp_classify(__builtin_infl()) == 1 && fp_classify(__builtin_nanl("")) == 2);
    CHECK(fp_classify(0x1p-1074) == -2 && fp_classify(0x1p-149f) == -2 && fp_classify(-__builtin_inff()) == 1);
    CHECK(velto::math::detail::fp_signbit(-__builtin_nanl("")));
}

// a + b on the x87 unit, rounded to the precision the control word sets.
double x87_sum(double a, double b)
{
    double r;
    // Loads a, adds b and stores the double; the sum is rounded first to the control word's
    // precision, then again to double on the store.
    asm volatile("fldl %1\n\tfaddl %2\n\tfstpl %0" : "=m"(r) : "m"(a), "m"(b));
    return r;
}

// Every function at every sample, as result bits and errno, under one control word.
std::vector<std::uint64_t> run_all(unsigned short cw, const std::vector<double>& xs)
{
    std::vector<std::uint64_t> out;
    // Copies sizeof r bytes into a zeroed 64-bit word, so float and 32-bit integer results fill
    // the low half. errno is then primed again so that each call is judged alone.
    auto keep = [&](auto r) {
        std::uint64_t b = 0;
        std::memcpy(&b, &r, sizeof r);
        out.push_back(b);
        out.push_back(static_cast<std::uint64_t>(errno));
        errno = 12345;
    };
    const unsigned short saved = x87_control_word();
    set_x87_control_word(cw);
    errno = 12345;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        // Pairs each x with a partner further along the list, e.g. with 10 samples i = 2 pairs
        // with index 7; an empty list runs no iterations.
        const double x = xs[i], y = xs[(i * 7 + 3) % xs.size()];
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        // Calls run in a fixed order, so vectors from different control words line up entry by
        // entry.
        keep(d::acosh(x)), keep(d::asinh(x)), keep(d::atanh(x)), keep(d::cbrt(x)), keep(d::erf(x));
        keep(d::erfc(x)), keep(d::expm1(x)), keep(d::lgamma(x)), keep(d::log1p(x)), keep(d::tgamma(x));
        keep(d::round(x)), keep(d::trunc(x)), keep(d::lround(x)), keep(d::llround(x));
        keep(d::hypot(x, y)), keep(d::nextafter(x, y)), keep(d::copysign(x, y)), keep(d::fmax(x, y));
        keep(f::acosh(fx)), keep(f::asinh(fx)), keep(f::atanh(fx)), keep(f::cbrt(fx)), keep(f::erf(fx));
        keep(f::erfc(fx)), keep(f::expm1(fx)), keep(f::lgamma(fx)), keep(f::log1p(fx)), keep(f::tgamma(fx));
        keep(f::round(fx)), keep(f::lround(fx)), keep(f::hypot(fx, fy)), keep(f::nextafter(fx, fy));
    }
    // Restores the caller's control word so that later checks run unchanged.
    set_x87_control_word(saved);
    return out;
}

void independent_of_the_x87_control_word()
{
    // The emulator must honour the precision control, or the comparison below proves nothing.
    const unsigned short saved = x87_control_word();
    // 0x07F sets the precision to 24 bits, so 1 + 2^-30 rounds to 1, while the saved word keeps it
    // exact.
    set_x87_control_word(0x07F);
    const double coarse = x87_sum(1, 0x1p-30);
    set_x87_control_word(saved);
    CHECK(coarse == 1 && x87_sum(1, 0x1p-30) == 1 + 0x1p-30);

    const std::vector<double> xs = math_test::sample_arguments();
    // The reference uses 64-bit precision; 0x27F (53 bits) and 0x07F (24 bits) must reproduce
    // every result bit and errno.
    const std::vector<std::uint64_t> reference = run_all(0x37F, xs);
    for (unsigned short cw : {0x27F, 0x07F}) {
        const std::vector<std::uint64_t> other = run_all(cw, xs);
        std::size_t differences = 0;
        // Both runs use the same samples and call list, so the vectors have the same length.
        for (std::size_t k = 0; k < other.size(); ++k)
            differences += other[k] != reference[k];
        if (differences != 0)
            std::printf("control word 0x%03X: %zu of %zu results or errno values differ\n", cw, differences,
                        other.size());
        CHECK(differences == 0);
    }
}

} // namespace

int main()
{
    integer_rounding();
    neighbours();
    exact_functions();
    classification();
    independent_of_the_x87_control_word();
    std::printf("%d passed, %d failed\n", passed, failed);
    // The exit status is nonzero if any CHECK failed.
    return failed == 0 ? 0 : 1;
}
