// A caller built to the platform's convention: compiled with -mlong-double-64, so long double is the
// binary64 format here, as the platform's own compiler has it, and the header declares the exports
// with it. No test framework in this file: its long double differs from the rest of the program's.
// Every long double export must give the double export's bits and errno.
#include "platform_long_double.hpp"
#include "samples.hpp"

#include <velto/math/c99.h>

#include <cerrno>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <sstream>

static_assert(sizeof(long double) == 8 && LDBL_MANT_DIG == 53, "built with -mlong-double-64");

namespace math_test {
namespace {

std::uint64_t bits(long double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

class report {
public:
    template <class A, class B>
    void compare(const char* name, double x, double y, A (*a)(), B (*b)())
    {
        errno = 12345;
        const A ra = a();
        const int ea = errno;
        errno = 12345;
        const B rb = b();
        const int eb = errno;
        if (!same(ra, rb) || ea != eb)
            // Printed as double: the stream library's long double is not this file's.
            out_ << name << "(" << x << ", " << y << "): " << static_cast<double>(ra) << " errno " << ea
                 << ", expected " << static_cast<double>(rb) << " errno " << eb << "\n";
    }
    void expect(bool ok, const char* what)
    {
        if (!ok)
            out_ << what << "\n";
    }
    std::string text() const { return out_.str(); }

private:
    static bool same(long double a, long double b) { return bits(a) == bits(b); }
    static bool same(double a, double b) { return bits(a) == bits(b); }
    static bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    template <class I>
    static bool same(I a, I b) { return a == b; }
    std::ostringstream out_;
};

// Arguments for the captureless functions below.
double x_arg, y_arg;

} // namespace

std::string platform_long_double_mismatches()
{
    report r;
    // The cases an 80-bit declaration got wrong: each passes or returns a long double.
    r.expect(velto_lroundl(2.5L) == 3, "lroundl(2.5) is 3");
    r.expect(velto_tgammal(5.0L) == 24.0L, "tgammal(5) is 24");
    r.expect(velto_nexttoward(1.0, 2.0L) == 1 + 0x1p-52, "nexttoward(1, 2) is 1 + 2^-52");
    r.expect(velto_nexttowardf(1.0f, 2.0L) == 1 + 0x1p-23f, "nexttowardf(1, 2) is 1 + 2^-23");
    r.expect(velto::math::tr1::fpclassify(0x1p-1074L) == -2, "fpclassify(2^-1074) is subnormal");
    r.expect(velto::math::tr1::isinf(-__builtin_infl()) && velto::math::tr1::signbit(-0.0L), "isinf, signbit");

    using L = long double;
#define UNARY(f) r.compare(#f "l", x_arg, 0, +[] { return velto_##f##l(L(x_arg)); }, +[] { return L(velto_##f(x_arg)); })
#define BINARY(f) \
    r.compare(#f "l", x_arg, y_arg, +[] { return velto_##f##l(L(x_arg), L(y_arg)); }, +[] { return L(velto_##f(x_arg, y_arg)); })
    const std::vector<double> xs = sample_arguments();
    for (std::size_t i = 0; i < xs.size(); ++i) {
        x_arg = xs[i];
        y_arg = xs[(i * 7 + 3) % xs.size()];
        UNARY(acosh);
        UNARY(asinh);
        UNARY(atanh);
        UNARY(cbrt);
        UNARY(erf);
        UNARY(erfc);
        UNARY(expm1);
        UNARY(lgamma);
        UNARY(log1p);
        UNARY(round);
        UNARY(tgamma);
        UNARY(trunc);
        r.compare("lroundl", x_arg, 0, +[] { return velto_lroundl(L(x_arg)); }, +[] { return velto_lround(x_arg); });
        r.compare("llroundl", x_arg, 0, +[] { return velto_llroundl(L(x_arg)); }, +[] { return velto_llround(x_arg); });
        BINARY(copysign);
        BINARY(fmax);
        BINARY(fmin);
        BINARY(hypot);
        BINARY(nextafter);
        r.compare("nexttowardl", x_arg, y_arg, +[] { return velto_nexttowardl(L(x_arg), L(y_arg)); },
                  +[] { return L(velto_nextafter(x_arg, y_arg)); });
        r.compare("nexttoward", x_arg, y_arg, +[] { return velto_nexttoward(x_arg, L(y_arg)); },
                  +[] { return velto_nextafter(x_arg, y_arg); });
        r.compare("nexttowardf", x_arg, y_arg, +[] { return velto_nexttowardf(float(x_arg), L(y_arg)); },
                  +[] {
                      // One float step toward y, compared in long double.
                      const float x = float(x_arg);
                      return velto_nextafterf(x, x < y_arg ? __builtin_inff() : x > y_arg ? -__builtin_inff() : float(y_arg));
                  });
        namespace tr1 = velto::math::tr1;
        r.compare("fpclassify<long double>", x_arg, 0, +[] { return tr1::fpclassify(L(x_arg)); },
                  +[] { return tr1::fpclassify(x_arg); });
        r.compare("isnan<long double>", x_arg, 0, +[] { return tr1::isnan(L(x_arg)); }, +[] { return tr1::isnan(x_arg); });
        r.compare("isinf<long double>", x_arg, 0, +[] { return tr1::isinf(L(x_arg)); }, +[] { return tr1::isinf(x_arg); });
        r.compare("isfinite<long double>", x_arg, 0, +[] { return tr1::isfinite(L(x_arg)); },
                  +[] { return tr1::isfinite(x_arg); });
        r.compare("isnormal<long double>", x_arg, 0, +[] { return tr1::isnormal(L(x_arg)); },
                  +[] { return tr1::isnormal(x_arg); });
        r.compare("signbit<long double>", x_arg, 0, +[] { return tr1::signbit(L(x_arg)); },
                  +[] { return tr1::signbit(x_arg); });
    }
#undef UNARY
#undef BINARY
    return r.text();
}

} // namespace math_test
