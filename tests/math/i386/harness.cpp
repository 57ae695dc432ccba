// The libraries' own arithmetic compiled as 32-bit x86 code with SSE2 (as the i686 DLLs are), run as a
// 32-bit Linux program under qemu: this machine cannot run 32-bit Windows code. Only functions made of
// exact operations are checked, so glibc standing in for the Windows run-time changes no result.
#include "../../../libs/math/src/c99_functions.hpp"

#include <velto/math/special_functions/fpclassify.hpp>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <xmmintrin.h>

namespace {

int passed = 0;
int failed = 0;

template <class T>
bool same(T a, T b)
{
    constexpr std::size_t size = sizeof(T) > 10 ? 10 : sizeof(T);
    return std::memcmp(&a, &b, size) == 0;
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

void integer_rounding()
{
    static_assert(sizeof(long) == 4, "a 32-bit long, as on Windows");
    CHECK(d::lround(2147483647.4) == LONG_MAX);
    CHECK(d::lround(2147483647.5) == LONG_MAX && errno_of([] { d::lround(2147483647.5); }) == ERANGE);
    CHECK(d::lround(-2147483648.4) == LONG_MIN && errno_of([] { d::lround(-2147483648.4); }) == 12345);
    CHECK(d::llround(9223372036854774784.0) == 9223372036854774784LL);
    CHECK(d::llround(-9223372036854775808.0) == LLONG_MIN && errno_of([] { d::llround(-0x1p63); }) == 12345);
    CHECK(d::llround(0x1p63) == LLONG_MAX && errno_of([] { d::llround(0x1p63); }) == ERANGE);
    CHECK(d::llround(-4503599627370497.0) == -4503599627370497LL);
    CHECK(f::llround(-9.2233720e18f) == static_cast<long long>(-9.2233720e18f));
    CHECK(same(d::round(-2.5), -3.0) && same(d::round(-0.3), 0.0) && same(d::trunc(-0.5), -0.0));
    CHECK(same(f::round(0.49999997f), 0.0f) && same(f::trunc(2.9f), 2.0f));
}

void neighbours()
{
    CHECK(same(d::nextafter(1, 2), 1 + 0x1p-52) && same(d::nextafter(1, 0), 1 - 0x1p-53));
    CHECK(same(d::nextafter(0, 1), 0x1p-1074) && same(d::nextafter(0x1p-1074, 1), 0x1p-1073));
    CHECK(same(d::nextafter(0x1p-1000, 1), 0x1p-1000 + 0x1p-1052));
    CHECK(errno_of([] { d::nextafter(0x1p-1074, 0); }) == 12345);
    CHECK(same(f::nextafter(0x1p-110f, 1), 0x1p-110f + 0x1p-133f) && same(f::nextafter(0, -1), -0x1p-149f));
    // The direction in long double: the x87 comparison of the i686 ABI.
    CHECK(same(d::nexttoward(1, 1.0L + 0x1p-60L), 1 + 0x1p-52));
    CHECK(same(f::nexttoward(1, 1.0L - 0x1p-60L), 1 - 0x1p-24f));
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040u);
    const double up = d::nextafter(0, 1);
    const float down = f::nextafter(0, -1);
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
    CHECK(same(d::copysign(3, -0.0), -3.0) && same(d::fmax(-0.0, 0.0), -0.0) && same(d::fmin(0.0, -0.0), 0.0));
    // The float library's checked narrowing of a double result.
    CHECK(same(velto::math::policies::checked_narrowing_cast<float>(-6.0316608221785073e-49), 0.0f));
    CHECK(errno_of([] { velto::math::policies::checked_narrowing_cast<float>(2.0884875837625449e-45); }) == ERANGE);
    CHECK(same(velto::math::policies::checked_narrowing_cast<float>(2.0884875837625449e-45), 0x1p-149f));
}

void classification()
{
    using velto::math::detail::fp_classify;
    static_assert(sizeof(long double) == 12, "the i686 long double: 10 bytes and 2 of padding");
    CHECK(fp_classify(1e400L) == -1 && fp_classify(1e-4940L) == -2 && fp_classify(-0.0L) == 0);
    CHECK(fp_classify(__builtin_infl()) == 1 && fp_classify(__builtin_nanl("")) == 2);
    CHECK(fp_classify(0x1p-1074) == -2 && fp_classify(0x1p-149f) == -2 && fp_classify(-__builtin_inff()) == 1);
    CHECK(velto::math::detail::fp_signbit(-__builtin_nanl("")));
}

} // namespace

int main()
{
    integer_rounding();
    neighbours();
    exact_functions();
    classification();
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
