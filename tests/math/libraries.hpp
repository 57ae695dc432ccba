// The three math libraries behind one interface, so a test can run against each through its exports,
// plus the helpers to compare results bit for bit and to watch errno.
#ifndef VELTO_TESTS_MATH_LIBRARIES_HPP
#define VELTO_TESTS_MATH_LIBRARIES_HPP

#include <velto/math/c99.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace math_test {

struct double_library {
    using type = double;
    static constexpr const char* name = "velto_math_c99";
    static double acosh(double x) { return velto_acosh(x); }
    static double asinh(double x) { return velto_asinh(x); }
    static double atanh(double x) { return velto_atanh(x); }
    static double cbrt(double x) { return velto_cbrt(x); }
    static double copysign(double x, double y) { return velto_copysign(x, y); }
    static double erf(double x) { return velto_erf(x); }
    static double erfc(double x) { return velto_erfc(x); }
    static double expm1(double x) { return velto_expm1(x); }
    static double fmax(double x, double y) { return velto_fmax(x, y); }
    static double fmin(double x, double y) { return velto_fmin(x, y); }
    static double hypot(double x, double y) { return velto_hypot(x, y); }
    static double lgamma(double x) { return velto_lgamma(x); }
    static long long llround(double x) { return velto_llround(x); }
    static double log1p(double x) { return velto_log1p(x); }
    static long lround(double x) { return velto_lround(x); }
    static double nextafter(double x, double y) { return velto_nextafter(x, y); }
    static double nexttoward(double x, long double y) { return velto_nexttoward(x, y); }
    static double round(double x) { return velto_round(x); }
    static double tgamma(double x) { return velto_tgamma(x); }
    static double trunc(double x) { return velto_trunc(x); }
};

struct float_library {
    using type = float;
    static constexpr const char* name = "velto_math_c99f";
    static float acosh(float x) { return velto_acoshf(x); }
    static float asinh(float x) { return velto_asinhf(x); }
    static float atanh(float x) { return velto_atanhf(x); }
    static float cbrt(float x) { return velto_cbrtf(x); }
    static float copysign(float x, float y) { return velto_copysignf(x, y); }
    static float erf(float x) { return velto_erff(x); }
    static float erfc(float x) { return velto_erfcf(x); }
    static float expm1(float x) { return velto_expm1f(x); }
    static float fmax(float x, float y) { return velto_fmaxf(x, y); }
    static float fmin(float x, float y) { return velto_fminf(x, y); }
    static float hypot(float x, float y) { return velto_hypotf(x, y); }
    static float lgamma(float x) { return velto_lgammaf(x); }
    static long long llround(float x) { return velto_llroundf(x); }
    static float log1p(float x) { return velto_log1pf(x); }
    static long lround(float x) { return velto_lroundf(x); }
    static float nextafter(float x, float y) { return velto_nextafterf(x, y); }
    static float nexttoward(float x, long double y) { return velto_nexttowardf(x, y); }
    static float round(float x) { return velto_roundf(x); }
    static float tgamma(float x) { return velto_tgammaf(x); }
    static float trunc(float x) { return velto_truncf(x); }
};

// The platform's long double, binary64: for these (80-bit long double) callers the header declares
// the exports with double.
struct long_double_library {
    using type = velto_long_double;
    static constexpr const char* name = "velto_math_c99l";
    using T = velto_long_double;
    static T acosh(T x) { return velto_acoshl(x); }
    static T asinh(T x) { return velto_asinhl(x); }
    static T atanh(T x) { return velto_atanhl(x); }
    static T cbrt(T x) { return velto_cbrtl(x); }
    static T copysign(T x, T y) { return velto_copysignl(x, y); }
    static T erf(T x) { return velto_erfl(x); }
    static T erfc(T x) { return velto_erfcl(x); }
    static T expm1(T x) { return velto_expm1l(x); }
    static T fmax(T x, T y) { return velto_fmaxl(x, y); }
    static T fmin(T x, T y) { return velto_fminl(x, y); }
    static T hypot(T x, T y) { return velto_hypotl(x, y); }
    static T lgamma(T x) { return velto_lgammal(x); }
    static long long llround(T x) { return velto_llroundl(x); }
    static T log1p(T x) { return velto_log1pl(x); }
    static long lround(T x) { return velto_lroundl(x); }
    static T nextafter(T x, T y) { return velto_nextafterl(x, y); }
    // The direction in the caller's long double, through the header's wrapper.
    static T nexttoward(T x, long double y) { return velto_nexttowardl(x, y); }
    static T round(T x) { return velto_roundl(x); }
    static T tgamma(T x) { return velto_tgammal(x); }
    static T trunc(T x) { return velto_truncl(x); }
};

// The libraries whose results are double values: the double one and the long double one, which
// must give the same results for every argument a double can hold.
using double_valued_libraries = ::testing::Types<double_library, long_double_library>;

struct library_names {
    template <class L>
    static std::string GetName(int) { return L::name; }
};

// errno is checked against a value no function sets, so that "untouched" and "never cleared" can be
// told apart from a stray 0.
constexpr int errno_untouched = 12345;

inline const char* errno_name(int e)
{
    switch (e) {
    case EDOM: return "EDOM";
    case ERANGE: return "ERANGE";
    case errno_untouched: return "untouched";
    default: return "other";
    }
}

// The bits of any export's result, integer or floating, for comparing results exactly.
template <class R>
std::uint64_t bits_of_result(R r)
{
    if constexpr (std::is_integral_v<R>) {
        return static_cast<std::uint64_t>(r);
    } else if constexpr (sizeof(R) == 4) {
        std::uint32_t b;
        std::memcpy(&b, &r, sizeof b);
        return b;
    } else {
        std::uint64_t b;
        std::memcpy(&b, &r, sizeof b);
        return b;
    }
}

// The bits of a double result, so that -0.0, +0.0 and NaN payloads compare exactly.
inline std::uint64_t bits_of(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline std::uint32_t bits_of(float x)
{
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The positive quiet NaN of the domain and pole errors.
constexpr std::uint64_t double_domain_nan = 0x7FF8000000000000ull;
constexpr std::uint32_t float_domain_nan = 0x7FC00000u;

// One call's outcome: result and errno, with errno primed with errno_untouched.
template <class R, class F>
R call_watching_errno(F f, int& error)
{
    errno = errno_untouched;
    const R r = f();
    error = errno;
    return r;
}

inline ::testing::AssertionResult same_double(double actual, double expected)
{
    if (bits_of(actual) == bits_of(expected) || (std::isnan(actual) && std::isnan(expected)))
        return ::testing::AssertionSuccess();
    // Formatted in one message: the failure result's own stream forgets std::hex between insertions.
    ::testing::Message m;
    m << "got " << testing::PrintToString(actual) << " (bits 0x" << std::hex << bits_of(actual) << "), expected "
      << testing::PrintToString(expected) << " (bits 0x" << bits_of(expected) << ")";
    return ::testing::AssertionFailure() << m;
}

inline ::testing::AssertionResult same_float(float actual, float expected)
{
    if (bits_of(actual) == bits_of(expected) || (std::isnan(actual) && std::isnan(expected)))
        return ::testing::AssertionSuccess();
    // Formatted in one message: the failure result's own stream forgets std::hex between insertions.
    ::testing::Message m;
    m << "got " << testing::PrintToString(actual) << " (bits 0x" << std::hex << bits_of(actual) << "), expected "
      << testing::PrintToString(expected) << " (bits 0x" << bits_of(expected) << ")";
    return ::testing::AssertionFailure() << m;
}

// Distance in units of the last place of expected (double format).
inline double ulps_apart(double actual, double expected)
{
    if (std::isnan(actual) || std::isnan(expected))
        return std::isnan(actual) && std::isnan(expected) ? 0 : std::numeric_limits<double>::infinity();
    if (actual == expected)
        return 0;
    int e;
    std::frexp(expected, &e);
    const double ulp = std::ldexp(1.0, std::max(e, -1021) - 53);
    return std::fabs(static_cast<long double>(actual) - expected) / ulp;
}

// One table row for a function of one argument: exact result unless ulps > 0.
struct unary_case {
    double x;
    double expected;
    int error;        // EDOM, ERANGE or errno_untouched
    double ulps = 0;  // tolerance; 0 means bit for bit (a NaN matches any NaN)
};

struct binary_case {
    double x;
    double y;
    double expected;
    int error;
    double ulps = 0;
};

// Runs a table of one-argument cases against library L's function f (a double-valued library).
template <class L, class F>
void check_unary(const char* function, F f, std::initializer_list<unary_case> cases)
{
    using T = typename L::type;
    for (const auto& c : cases) {
        int error;
        const double r = static_cast<double>(call_watching_errno<T>([&] { return f(static_cast<T>(c.x)); }, error));
        SCOPED_TRACE(testing::Message() << L::name << ": " << function << "(" << testing::PrintToString(c.x) << ")");
        if (c.ulps > 0)
            EXPECT_LE(ulps_apart(r, c.expected), c.ulps) << "got " << testing::PrintToString(r) << ", expected about "
                                                         << testing::PrintToString(c.expected);
        else
            EXPECT_TRUE(same_double(r, c.expected));
        if (std::isnan(c.expected) && c.error == EDOM) {
            EXPECT_EQ(bits_of(r), double_domain_nan) << "a domain error gives the positive quiet NaN";
        }
        EXPECT_EQ(error, c.error) << "errno " << errno_name(error) << ", expected " << errno_name(c.error);
    }
}

template <class L, class F>
void check_binary(const char* function, F f, std::initializer_list<binary_case> cases)
{
    using T = typename L::type;
    for (const auto& c : cases) {
        int error;
        const double r = static_cast<double>(
            call_watching_errno<T>([&] { return f(static_cast<T>(c.x), static_cast<T>(c.y)); }, error));
        SCOPED_TRACE(testing::Message() << L::name << ": " << function << "(" << testing::PrintToString(c.x) << ", "
                                        << testing::PrintToString(c.y) << ")");
        if (c.ulps > 0)
            EXPECT_LE(ulps_apart(r, c.expected), c.ulps) << "got " << testing::PrintToString(r);
        else
            EXPECT_TRUE(same_double(r, c.expected));
        if (std::isnan(c.expected) && c.error == EDOM) {
            EXPECT_EQ(bits_of(r), double_domain_nan) << "a domain error gives the positive quiet NaN";
        }
        EXPECT_EQ(error, c.error) << "errno " << errno_name(error) << ", expected " << errno_name(c.error);
    }
}

// The same for the float library, with float arguments and results.
struct float_case {
    float x;
    float expected;
    int error;
};

template <class F>
void check_float(const char* function, F f, std::initializer_list<float_case> cases)
{
    for (const auto& c : cases) {
        int error;
        const float r = call_watching_errno<float>([&] { return f(c.x); }, error);
        SCOPED_TRACE(testing::Message() << "velto_math_c99f: " << function << "(" << testing::PrintToString(c.x)
                                        << ")");
        EXPECT_TRUE(same_float(r, c.expected));
        if (std::isnan(c.expected) && c.error == EDOM) {
            EXPECT_EQ(bits_of(r), float_domain_nan) << "a domain error gives the positive quiet NaN";
        }
        EXPECT_EQ(error, c.error) << "errno " << errno_name(error) << ", expected " << errno_name(c.error);
    }
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double dmax = std::numeric_limits<double>::max();
constexpr float finf = std::numeric_limits<float>::infinity();
constexpr float fnan = std::numeric_limits<float>::quiet_NaN();
constexpr float fmax_value = std::numeric_limits<float>::max();

} // namespace math_test

#endif // VELTO_TESTS_MATH_LIBRARIES_HPP
