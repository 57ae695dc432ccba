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
 * errno may also hold what the C run-time's exp, log, pow, sin, log1p, expm1, ... leave in it.
 *
 * tgamma, lgamma, erf, erfc, acosh, asinh, atanh and cbrt are evaluated in double in all three
 * libraries; the float library rounds the double result once, and all but cbrt then check it:
 * a result beyond float range, non-zero but lost to 0 (returned as +0.0f), or subnormal is returned
 * with ERANGE. lgamma returns log|gamma(x)| only; the sign of gamma(x) is not published.
 * hypot, round, trunc, lround, llround, nextafter, nexttoward, copysign, fmax and fmin compute in
 * the library's own type; expm1 and log1p are the C run-time's (log1p after its own argument checks).
 *
 * long double: these compilers' long double is the 80-bit x87 format, wider than double. The long
 * double library keeps long double in its signatures but rounds every argument to double on entry
 * and evaluates exactly the double library's algorithms (expm1 and log1p included), so for every
 * argument a double can hold its results equal the double library's bit for bit. The nexttoward
 * functions of all three libraries compare their direction y as the full long double;
 * velto_nextafterl compares both arguments rounded to double. The classification templates for long
 * double inspect the 80-bit value as passed.
 *
 * nextafter and nexttoward step by exponent arithmetic; while the flush-to-zero or the
 * denormals-are-zero bit of MXCSR is set, the step away from zero is the smallest normal value.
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

#ifdef __cplusplus
extern "C" {
#endif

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
VELTO_MATH_DECL long long velto_llround(double x);
VELTO_MATH_DECL double velto_log1p(double x);
VELTO_MATH_DECL long velto_lround(double x);
VELTO_MATH_DECL double velto_nextafter(double x, double y);
VELTO_MATH_DECL double velto_nexttoward(double x, long double y);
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
VELTO_MATH_DECL long long velto_llroundf(float x);
VELTO_MATH_DECL float velto_log1pf(float x);
VELTO_MATH_DECL long velto_lroundf(float x);
VELTO_MATH_DECL float velto_nextafterf(float x, float y);
VELTO_MATH_DECL float velto_nexttowardf(float x, long double y);
VELTO_MATH_DECL float velto_roundf(float x);
VELTO_MATH_DECL float velto_tgammaf(float x);
VELTO_MATH_DECL float velto_truncf(float x);

/* long double: velto_math_c99l */
VELTO_MATH_DECL long double velto_acoshl(long double x);
VELTO_MATH_DECL long double velto_asinhl(long double x);
VELTO_MATH_DECL long double velto_atanhl(long double x);
VELTO_MATH_DECL long double velto_cbrtl(long double x);
VELTO_MATH_DECL long double velto_copysignl(long double x, long double y);
VELTO_MATH_DECL long double velto_erfl(long double x);
VELTO_MATH_DECL long double velto_erfcl(long double x);
VELTO_MATH_DECL long double velto_expm1l(long double x);
VELTO_MATH_DECL long double velto_fmaxl(long double x, long double y);
VELTO_MATH_DECL long double velto_fminl(long double x, long double y);
VELTO_MATH_DECL long double velto_hypotl(long double x, long double y);
VELTO_MATH_DECL long double velto_lgammal(long double x);
VELTO_MATH_DECL long long velto_llroundl(long double x);
VELTO_MATH_DECL long double velto_log1pl(long double x);
VELTO_MATH_DECL long velto_lroundl(long double x);
VELTO_MATH_DECL long double velto_nextafterl(long double x, long double y);
VELTO_MATH_DECL long double velto_nexttowardl(long double x, long double y);
VELTO_MATH_DECL long double velto_roundl(long double x);
VELTO_MATH_DECL long double velto_tgammal(long double x);
VELTO_MATH_DECL long double velto_truncl(long double x);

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

extern template VELTO_MATH_DECL int fpclassify<long double>(long double);
extern template VELTO_MATH_DECL bool isfinite<long double>(long double);
extern template VELTO_MATH_DECL bool isinf<long double>(long double);
extern template VELTO_MATH_DECL bool isnan<long double>(long double);
extern template VELTO_MATH_DECL bool isnormal<long double>(long double);
extern template VELTO_MATH_DECL bool signbit<long double>(long double);

} // namespace velto::math::tr1

#endif /* __cplusplus */

#endif /* VELTO_MATH_C99_H */
