// The long double library, velto_math_c99l: the double library's algorithms behind long double
// signatures. Every argument is rounded to double on entry (exactly, for any value a double can
// hold), so the results equal the double library's bit for bit.
#include "c99_functions.hpp"
#include "classification.hpp"

#include <velto/math/c99.h>

using functions = velto::math::detail::c99<double>;

extern "C" {

long double velto_acoshl(long double x)
{
    return functions::acosh(static_cast<double>(x));
}

long double velto_asinhl(long double x)
{
    return functions::asinh(static_cast<double>(x));
}

long double velto_atanhl(long double x)
{
    return functions::atanh(static_cast<double>(x));
}

long double velto_cbrtl(long double x)
{
    return functions::cbrt(static_cast<double>(x));
}

long double velto_copysignl(long double x, long double y)
{
    return functions::copysign(static_cast<double>(x), static_cast<double>(y));
}

long double velto_erfl(long double x)
{
    return functions::erf(static_cast<double>(x));
}

long double velto_erfcl(long double x)
{
    return functions::erfc(static_cast<double>(x));
}

long double velto_expm1l(long double x)
{
    return functions::expm1(static_cast<double>(x));
}

long double velto_fmaxl(long double x, long double y)
{
    return functions::fmax(static_cast<double>(x), static_cast<double>(y));
}

long double velto_fminl(long double x, long double y)
{
    return functions::fmin(static_cast<double>(x), static_cast<double>(y));
}

long double velto_hypotl(long double x, long double y)
{
    return functions::hypot(static_cast<double>(x), static_cast<double>(y));
}

long double velto_lgammal(long double x)
{
    return functions::lgamma(static_cast<double>(x));
}

long long velto_llroundl(long double x)
{
    return functions::llround(static_cast<double>(x));
}

long double velto_log1pl(long double x)
{
    return functions::log1p(static_cast<double>(x));
}

long velto_lroundl(long double x)
{
    return functions::lround(static_cast<double>(x));
}

long double velto_nextafterl(long double x, long double y)
{
    return functions::nextafter(static_cast<double>(x), static_cast<double>(y));
}

long double velto_nexttowardl(long double x, long double y)
{
    return functions::nexttoward(static_cast<double>(x), y);
}

long double velto_roundl(long double x)
{
    return functions::round(static_cast<double>(x));
}

long double velto_tgammal(long double x)
{
    return functions::tgamma(static_cast<double>(x));
}

long double velto_truncl(long double x)
{
    return functions::trunc(static_cast<double>(x));
}

} // extern "C"

namespace velto::math::tr1 {

template VELTO_MATH_DECL int fpclassify<long double>(long double);
template VELTO_MATH_DECL bool isfinite<long double>(long double);
template VELTO_MATH_DECL bool isinf<long double>(long double);
template VELTO_MATH_DECL bool isnan<long double>(long double);
template VELTO_MATH_DECL bool isnormal<long double>(long double);
template VELTO_MATH_DECL bool signbit<long double>(long double);

} // namespace velto::math::tr1
