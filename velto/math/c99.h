/*
 * The C99 special and rounding functions of the velto math libraries, callable from C and C++.
 *
 *   velto_math_c99.dll   double        velto_<name>    (debug variant velto_math_c99_debug.dll)
 *   velto_math_c99f.dll  float         velto_<name>f   (velto_math_c99f_debug.dll)
 *   velto_math_c99l.dll  long double   velto_<name>l   (velto_math_c99l_debug.dll)
 *
 * Errors are reported through errno and the return value only; nothing throws, allocates or prints.
 * errno is only ever set, never cleared: clear it before a call to see what the call reported.
 *   EDOM (33)    domain and pole errors; the result is a positive quiet NaN.
 *   ERANGE (34)  overflow (an infinity), underflow (+0), a subnormal result of the checked
 *                functions (the subnormal value), and values that the result type cannot hold
 *                (round, trunc: +-max; lround, llround: the end of the integer range on x's side).
 * That errno is msvcrt.dll's (per thread), the one a program built with mingw-w64's default run-time
 * reads as errno. A program on another C run-time (the UCRT, the platform compiler's default) has an
 * errno of its own that these functions never touch: it reads and clears theirs through
 * velto_math_errno(), which works for every caller:
 *     *velto_math_errno() = 0;
 *     velto_acosh(0.5);
 *     if (*velto_math_errno() == EDOM) ...   (33, the same number in every Windows C run-time)
 *
 * tgamma, lgamma, erf, erfc, acosh, asinh, atanh and cbrt are evaluated in double in all three
 * libraries; the float library rounds the double result once, and all but cbrt then check it:
 * a result beyond float range, non-zero but lost to 0 (returned as +0.0f), or subnormal is returned
 * with ERANGE. lgamma returns log|gamma(x)| only; the sign of gamma(x) is not published.
 * hypot, round, trunc, lround, llround, nextafter, nexttoward, copysign, fmax and fmin compute in
 * the library's own type; expm1 is that of the C math built into the library and log1p the library's
 * own table-based logarithm (after its argument checks), neither of which sets errno of its own.
 *
 * long double: the long double library and the direction of nexttoward use the platform's long
 * double, the binary64 format of double (8 bytes, 53-bit significand), on i686 and x86_64 alike, as
 * callers built with the platform's own compiler (or GCC's -mlong-double-64) pass it. Its results
 * equal the double library's bit for bit. Where the compiler's long double is wider (GCC's 80-bit x87
 * format), these declarations take and return double instead, so such callers pass their long double
 * rounded to the platform's format and receive the result back exactly; the nexttoward functions
 * then still compare their direction in the caller's long double (the wrappers at the end of this
 * header), and the classification templates take long double through overloads that round it first.
 *
 * Results and errno do not depend on the caller's x87 control word (its precision control in
 * particular): all arithmetic is SSE2, also that of the elementary functions built into each library.
 * Nor do they depend on the caller's MXCSR: the functions compute with subnormals kept and
 * round-to-nearest whatever its flush-to-zero, denormals-are-zero and rounding bits say, and leave its
 * control bits as they were (exception flags raised by a call stay raised, and an unmasked exception
 * still traps). The one exception is the step of nextafter and nexttoward: while the flush-to-zero or
 * the denormals-are-zero bit of MXCSR is set, the step away from zero is the smallest normal value.
 *
 * Debug variants carry these checks (none can fail for any argument), reported through the C
 * run-time's assertion report as expression, source and line:
 *   "fl >= 0"  velto/math/special_functions/gamma, line 104
 *   "(fabs(result) > 1) || (tools::max_value<T>() * fabs(result) > velto::math::constants::pi<T>())"
 *              velto/math/special_functions/gamma, line 233
 *   "z >= tools::root_epsilon<T>()"  velto/math/special_functions/detail/lgamma_small, line 54
 *   "i < factorial_table_size"  velto/math/special_functions/factorials, line 63
 */
#ifndef VELTO_MATH_C99_H
#define VELTO_MATH_C99_H

#include <velto/math/config.hpp>

#include <float.h>

/* The platform's long double, binary64: the compiler's own where it has that format, else double. */
#if LDBL_MANT_DIG == DBL_MANT_DIG && LDBL_MAX_EXP == DBL_MAX_EXP
typedef long double velto_long_double;
#else
typedef double velto_long_double;
#define VELTO_MATH_WIDE_LONG_DOUBLE 1
#endif

/* long long is C99; GCC's __extension__ keeps C89 callers free of warnings. */
#if defined(__GNUC__)
#define VELTO_MATH_EXTENSION __extension__
#else
#define VELTO_MATH_EXTENSION
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The address of the errno the math functions set: msvcrt.dll's errno of the calling thread. Exported
   by each of the math DLLs (any one will do); valid for the life of the thread. */
VELTO_MATH_DECL int* velto_math_errno(void);

/* double: velto_math_c99 */
VELTO_MATH_DECL double velto_acosh(double x);
VELTO_MATH_DECL double velto_asinh(double x);
VELTO_MATH_DECL double velto_atanh(double x);
VELTO_MATH_DECL double velto_cbrt(double x);
VELTO_MATH_DECL double velto_copysign(double x, double y);
VELTO_MATH_DECL double velto_erf(double x);
VELTO_MATH_DECL double velto_erfc(double x);
VELTO_MATH_DECL double velto_expm1(double x);
VELTO_MATH_DECL double velto_fmax(double x, double y);
VELTO_MATH_DECL double velto_fmin(double x, double y);
VELTO_MATH_DECL double velto_hypot(double x, double y);
VELTO_MATH_DECL double velto_lgamma(double x);
VELTO_MATH_EXTENSION VELTO_MATH_DECL long long velto_llround(double x);
VELTO_MATH_DECL double velto_log1p(double x);
VELTO_MATH_DECL long velto_lround(double x);
VELTO_MATH_DECL double velto_nextafter(double x, double y);
VELTO_MATH_DECL double velto_nexttoward(double x, velto_long_double y);
VELTO_MATH_DECL double velto_round(double x);
VELTO_MATH_DECL double velto_tgamma(double x);
VELTO_MATH_DECL double velto_trunc(double x);

/* float: velto_math_c99f */
VELTO_MATH_DECL float velto_acoshf(float x);
VELTO_MATH_DECL float velto_asinhf(float x);
VELTO_MATH_DECL float velto_atanhf(float x);
VELTO_MATH_DECL float velto_cbrtf(float x);
VELTO_MATH_DECL float velto_copysignf(float x, float y);
VELTO_MATH_DECL float velto_erff(float x);
VELTO_MATH_DECL float velto_erfcf(float x);
VELTO_MATH_DECL float velto_expm1f(float x);
VELTO_MATH_DECL float velto_fmaxf(float x, float y);
VELTO_MATH_DECL float velto_fminf(float x, float y);
VELTO_MATH_DECL float velto_hypotf(float x, float y);
VELTO_MATH_DECL float velto_lgammaf(float x);
VELTO_MATH_EXTENSION VELTO_MATH_DECL long long velto_llroundf(float x);
VELTO_MATH_DECL float velto_log1pf(float x);
VELTO_MATH_DECL long velto_lroundf(float x);
VELTO_MATH_DECL float velto_nextafterf(float x, float y);
VELTO_MATH_DECL float velto_nexttowardf(float x, velto_long_double y);
VELTO_MATH_DECL float velto_roundf(float x);
VELTO_MATH_DECL float velto_tgammaf(float x);
VELTO_MATH_DECL float velto_truncf(float x);

/* long double: velto_math_c99l */
VELTO_MATH_DECL velto_long_double velto_acoshl(velto_long_double x);
VELTO_MATH_DECL velto_long_double velto_asinhl(velto_long_double x);
VELTO_MATH_DECL velto_long_double velto_atanhl(velto_long_double x);
VELTO_MATH_DECL velto_long_double velto_cbrtl(velto_long_double x);
VELTO_MATH_DECL velto_long_double velto_copysignl(velto_long_double x, velto_long_double y);
VELTO_MATH_DECL velto_long_double velto_erfl(velto_long_double x);
VELTO_MATH_DECL velto_long_double velto_erfcl(velto_long_double x);
VELTO_MATH_DECL velto_long_double velto_expm1l(velto_long_double x);
VELTO_MATH_DECL velto_long_double velto_fmaxl(velto_long_double x, velto_long_double y);
VELTO_MATH_DECL velto_long_double velto_fminl(velto_long_double x, velto_long_double y);
VELTO_MATH_DECL velto_long_double velto_hypotl(velto_long_double x, velto_long_double y);
VELTO_MATH_DECL velto_long_double velto_lgammal(velto_long_double x);
VELTO_MATH_EXTENSION VELTO_MATH_DECL long long velto_llroundl(velto_long_double x);
VELTO_MATH_DECL velto_long_double velto_log1pl(velto_long_double x);
VELTO_MATH_DECL long velto_lroundl(velto_long_double x);
VELTO_MATH_DECL velto_long_double velto_nextafterl(velto_long_double x, velto_long_double y);
VELTO_MATH_DECL velto_long_double velto_nexttowardl(velto_long_double x, velto_long_double y);
VELTO_MATH_DECL velto_long_double velto_roundl(velto_long_double x);
VELTO_MATH_DECL velto_long_double velto_tgammal(velto_long_double x);
VELTO_MATH_DECL velto_long_double velto_truncl(velto_long_double x);

#ifdef __cplusplus
} /* extern "C" */

/* First, so that the C library's classification macros are gone before the templates below. */
#include <cmath>

namespace velto::math::tr1 {

/* Classification by bit pattern only: no floating-point exception, no errno change. Instantiated
   for float, double and long double, each in its own library. fpclassify returns the Windows C
   run-time's codes on every platform: 0 zero, -2 subnormal, -1 normal, 1 infinite, 2 NaN. */
template <class T>
int fpclassify(T x);
template <class T>
bool isfinite(T x);
template <class T>
bool isinf(T x);
template <class T>
bool isnan(T x);
template <class T>
bool isnormal(T x);
template <class T>
bool signbit(T x);

extern template VELTO_MATH_DECL int fpclassify<float>(float);
extern template VELTO_MATH_DECL bool isfinite<float>(float);
extern template VELTO_MATH_DECL bool isinf<float>(float);
extern template VELTO_MATH_DECL bool isnan<float>(float);
extern template VELTO_MATH_DECL bool isnormal<float>(float);
extern template VELTO_MATH_DECL bool signbit<float>(float);

extern template VELTO_MATH_DECL int fpclassify<double>(double);
extern template VELTO_MATH_DECL bool isfinite<double>(double);
extern template VELTO_MATH_DECL bool isinf<double>(double);
extern template VELTO_MATH_DECL bool isnan<double>(double);
extern template VELTO_MATH_DECL bool isnormal<double>(double);
extern template VELTO_MATH_DECL bool signbit<double>(double);

#ifndef VELTO_MATH_WIDE_LONG_DOUBLE
extern template VELTO_MATH_DECL int fpclassify<long double>(long double);
extern template VELTO_MATH_DECL bool isfinite<long double>(long double);
extern template VELTO_MATH_DECL bool isinf<long double>(long double);
extern template VELTO_MATH_DECL bool isnan<long double>(long double);
extern template VELTO_MATH_DECL bool isnormal<long double>(long double);
extern template VELTO_MATH_DECL bool signbit<long double>(long double);
#else
/* The library's instantiations take the platform's binary64 long double, which this compiler's long
   double is not: the value is rounded to it first, as for the l functions, and classified as the
   library would. Naming the template argument long double explicitly cannot work and is refused. */
template <>
int fpclassify<long double>(long double) = delete;
template <>
bool isfinite<long double>(long double) = delete;
template <>
bool isinf<long double>(long double) = delete;
template <>
bool isnan<long double>(long double) = delete;
template <>
bool isnormal<long double>(long double) = delete;
template <>
bool signbit<long double>(long double) = delete;
inline int fpclassify(long double x)
{
    return fpclassify<double>(static_cast<double>(x));
}
inline bool isfinite(long double x)
{
    return isfinite<double>(static_cast<double>(x));
}
inline bool isinf(long double x)
{
    return isinf<double>(static_cast<double>(x));
}
inline bool isnan(long double x)
{
    return isnan<double>(static_cast<double>(x));
}
inline bool isnormal(long double x)
{
    return isnormal<double>(static_cast<double>(x));
}
inline bool signbit(long double x)
{
    return signbit<double>(static_cast<double>(x));
}
#endif /* VELTO_MATH_WIDE_LONG_DOUBLE */

} /* namespace velto::math::tr1 */

#endif /* __cplusplus */

#if defined(VELTO_MATH_WIDE_LONG_DOUBLE) && defined(__GNUC__)
/* nexttoward with the caller's wider long double as direction: rounding it to double could turn a
   direction just beyond x into x itself. The export is given instead an infinity on the side of y,
   or y itself when it equals x or is a NaN, which steps x the same way. A call through the name
   without arguments (its address) reaches the export directly. */
static __inline__ double velto_math_toward(double x, long double y)
{
    return x < y ? __builtin_inf() : x > y ? -__builtin_inf() : (double)y;
}
static __inline__ double velto_math_nexttoward(double x, long double y)
{
    return (velto_nexttoward)(x, velto_math_toward(x, y));
}
static __inline__ float velto_math_nexttowardf(float x, long double y)
{
    return (velto_nexttowardf)(x, velto_math_toward(x, y));
}
static __inline__ double velto_math_nexttowardl(double x, long double y)
{
    return (velto_nexttowardl)(x, velto_math_toward(x, y));
}
#define velto_nexttoward(x, y) velto_math_nexttoward((x), (y))
#define velto_nexttowardf(x, y) velto_math_nexttowardf((x), (y))
#define velto_nexttowardl(x, y) velto_math_nexttowardl((x), (y))
#endif

#endif /* VELTO_MATH_C99_H */
