/*
 * Prints tables of velto's C99 math functions in their double, float and long double forms for
 * chosen arguments. It then shows errno after a pole and after an overflow, compares tgamma
 * computed under a 53-bit x87 control word with the normal result, rounds with lroundl and
 * classifies five kinds of value.
 */
#include "../demo.hpp"

#include <velto/math/c99.h>

#include <cerrno>
#include <iomanip>
#include <iostream>
#include <limits>
#include <string>

namespace {

// One table: a heading, then for each x the values of up to three functions.
template <class F1, class F2, class F3>
void table(const std::string& heading, std::initializer_list<double> xs, F1 f1, F2 f2, F3 f3)
{
    // x is printed at 6 digits in a 10-wide column and each result at 17 digits, enough to tell
    // any two doubles apart; the stream's alignment and precision persist, so the end restores
    // right alignment and 6 digits.
    std::cout << "   " << heading << '\n' << std::left;
    for (double x : xs) {
        std::cout << "   " << std::setprecision(6) << std::setw(10) << x << std::setprecision(17) << std::setw(25)
                  << f1(x) << std::setw(25) << f2(x) << f3(x) << '\n';
    }
    std::cout << std::right << std::setprecision(6);
}

} // namespace

VELTO_DEMO_SECTION(90, "math: C99 special and rounding functions (double, float, long double)")
{
    // The float and long double forms are wrapped in lambdas so every column takes a double;
    // tgammaf(35.5) lies beyond float's largest value, about 3.4e38, since it exceeds 34!, about
    // 3e38.
    table("x         tgamma(x)                lgamma(x)                tgammaf(x)", {0.5, 5, -2.5, 35.5},
          velto_tgamma, velto_lgamma, [](double x) { return velto_tgammaf(static_cast<float>(x)); });
    // 26.6 puts erfc near the bottom of double's range.
    table("x         erf(x)                   erfc(x)                  erfcl(x)", {-1, 0.5, 3, 26.6}, velto_erf,
          velto_erfc, [](double x) { return velto_erfcl(x); });
    // log1p(1e-10) and expm1 keep the digits that would be lost by forming 1 + x first.
    table("x         log1p(x)                 expm1(x)                 cbrt(x)", {1e-10, 0.5, -0.75, 1000},
          velto_log1p, velto_expm1, velto_cbrt);
    // Squaring 1e30 would overflow a float and squaring 1e-300 would underflow a double, so these
    // columns show hypot working without such intermediates.
    table("x         hypot(x, 4)              hypotf(x, 4)             hypot(x, 1e-300)", {3, 1e-8, 1e30},
          [](double x) { return velto_hypot(x, 4); },
          [](double x) { return velto_hypotf(static_cast<float>(x), 4); },
          [](double x) { return velto_hypot(x, 1e-300); });
    // acosh(1) is 0, and x / 4 keeps atanh's argument inside (-1, 1), from 0.25 to 0.875.
    table("x         acosh(x)                 asinh(x)                 atanh(x / 4)", {1, 1.5, 2, 3.5},
          velto_acosh, velto_asinh, [](double x) { return velto_atanh(x / 4); });
    // Halves round away from zero: round(2.5) = 3, round(-2.5) = -3, round(-0.5) = -1, while
    // trunc(-7.9) = -7; lround returns a long.
    table("x         round(x)                 trunc(x)                 lround(x)",
          {2.5, -2.5, -0.5, 0.49, -7.9}, velto_round, velto_trunc, velto_lround);
    // From 0 the neighbours are the smallest subnormals, about plus and minus 4.9e-324.
    table("x         nextafter(x, 2)          nextafter(x, -2)         nextafterf(x, 2)", {1, 0, -1},
          [](double x) { return velto_nextafter(x, 2); }, [](double x) { return velto_nextafter(x, -2); },
          [](double x) { return velto_nextafterf(static_cast<float>(x), 2); });

    // errno is cleared before each call so the value printed comes from that call alone.
    errno = 0;
    const double pole = velto_tgamma(-1);
    std::cout << "   tgamma(-1) = " << pole << ", errno " << errno << " (EDOM); ";
    errno = 0;
    // Gamma of 40 is 39!, about 2e46, far beyond float's range.
    const float too_big = velto_tgammaf(40);
    std::cout << "tgammaf(40) = " << too_big << ", errno " << errno << " (ERANGE)\n";

    // The x87 precision control set by programs built with the platform's compiler (53 bits) changes no
    // result: the libraries compute in SSE2 only.
    unsigned short saved_cw, cw53 = 0x27F;
    // 0x27F sets all six exception masks, round-to-nearest, and precision-control bits 9-8 to 10
    // for 53 bits; the saved word is restored straight after the call so nothing else runs under
    // it.
    asm volatile("fnstcw %0" : "=m"(saved_cw));
    asm volatile("fldcw %0" : : "m"(cw53));
    const double under_53_bits = velto_tgamma(4.5);
    asm volatile("fldcw %0" : : "m"(saved_cw));
    std::cout << "   tgamma(4.5) = " << std::setprecision(17) << velto_tgamma(4.5) << ", under control word 0x27F "
              << under_53_bits << std::setprecision(6) << "; lroundl(2.5L) = " << velto_lroundl(2.5L)
              << " (long double is the platform's 8-byte format)\n";

    namespace tr1 = velto::math::tr1;
    // 1e-310 is below double's smallest normal value, about 2.2e-308, so it classifies as
    // subnormal.
    std::cout << "   fpclassify: 0.0 -> " << tr1::fpclassify(0.0) << ", 1e-310 -> " << tr1::fpclassify(1e-310)
              << ", 1.0f -> " << tr1::fpclassify(1.0f) << ", infinity -> "
              << tr1::fpclassify(std::numeric_limits<long double>::infinity()) << ", NaN -> "
              << tr1::fpclassify(std::numeric_limits<double>::quiet_NaN()) << '\n';
}
