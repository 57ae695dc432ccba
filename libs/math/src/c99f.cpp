// The float library, velto_math_c99f.
#include "c99_functions.hpp"
#include "classification.hpp"

#include <velto/math/c99.h>

using functions = velto::math::detail::c99<float>;

extern "C" {

float velto_acoshf(float x)
{
    return functions::acosh(x);
}

float velto_asinhf(float x)
{
    return functions::asinh(x);
}

float velto_atanhf(float x)
{
    return functions::atanh(x);
}

float velto_cbrtf(float x)
{
    return functions::cbrt(x);
}

float velto_copysignf(float x, float y)
{
    return functions::copysign(x, y);
}

float velto_erff(float x)
{
    return functions::erf(x);
}

float velto_erfcf(float x)
{
    return functions::erfc(x);
}

float velto_expm1f(float x)
{
    return functions::expm1(x);
}

float velto_fmaxf(float x, float y)
{
    return functions::fmax(x, y);
}

float velto_fminf(float x, float y)
{
    return functions::fmin(x, y);
}

float velto_hypotf(float x, float y)
{
    return functions::hypot(x, y);
}

float velto_lgammaf(float x)
{
    return functions::lgamma(x);
}

long long velto_llroundf(float x)
{
    return functions::llround(x);
}

float velto_log1pf(float x)
{
    return functions::log1p(x);
}

long velto_lroundf(float x)
{
    return functions::lround(x);
}

float velto_nextafterf(float x, float y)
{
    return functions::nextafter(x, y);
}

float velto_nexttowardf(float x, long double y)
{
    return functions::nexttoward(x, y);
}

float velto_roundf(float x)
{
    return functions::round(x);
}

float velto_tgammaf(float x)
{
    return functions::tgamma(x);
}

float velto_truncf(float x)
{
    return functions::trunc(x);
}

} // extern "C"

namespace velto::math::tr1 {

template VELTO_MATH_DECL int fpclassify<float>(float);
template VELTO_MATH_DECL bool isfinite<float>(float);
template VELTO_MATH_DECL bool isinf<float>(float);
template VELTO_MATH_DECL bool isnan<float>(float);
template VELTO_MATH_DECL bool isnormal<float>(float);
template VELTO_MATH_DECL bool signbit<float>(float);

} // namespace velto::math::tr1
