// The double library, velto_math_c99.
#include "c99_functions.hpp"
#include "classification.hpp"

#include <velto/math/c99.h>

using functions = velto::math::detail::c99<double>;

extern "C" {

double velto_acosh(double x)
{
    return functions::acosh(x);
}

double velto_asinh(double x)
{
    return functions::asinh(x);
}

double velto_atanh(double x)
{
    return functions::atanh(x);
}

double velto_cbrt(double x)
{
    return functions::cbrt(x);
}

double velto_copysign(double x, double y)
{
    return functions::copysign(x, y);
}

double velto_erf(double x)
{
    return functions::erf(x);
}

double velto_erfc(double x)
{
    return functions::erfc(x);
}

double velto_expm1(double x)
{
    return functions::expm1(x);
}

double velto_fmax(double x, double y)
{
    return functions::fmax(x, y);
}

double velto_fmin(double x, double y)
{
    return functions::fmin(x, y);
}

double velto_hypot(double x, double y)
{
    return functions::hypot(x, y);
}

double velto_lgamma(double x)
{
    return functions::lgamma(x);
}

long long velto_llround(double x)
{
    return functions::llround(x);
}

double velto_log1p(double x)
{
    return functions::log1p(x);
}

long velto_lround(double x)
{
    return functions::lround(x);
}

double velto_nextafter(double x, double y)
{
    return functions::nextafter(x, y);
}

double velto_nexttoward(double x, long double y)
{
    return functions::nexttoward(x, y);
}

double velto_round(double x)
{
    return functions::round(x);
}

double velto_tgamma(double x)
{
    return functions::tgamma(x);
}

double velto_trunc(double x)
{
    return functions::trunc(x);
}

} // extern "C"

namespace velto::math::tr1 {

template VELTO_MATH_DECL int fpclassify<double>(double);
template VELTO_MATH_DECL bool isfinite<double>(double);
template VELTO_MATH_DECL bool isinf<double>(double);
template VELTO_MATH_DECL bool isnan<double>(double);
template VELTO_MATH_DECL bool isnormal<double>(double);
template VELTO_MATH_DECL bool signbit<double>(double);

} // namespace velto::math::tr1
