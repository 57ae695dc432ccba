// Definitions of the exported classification templates; each library instantiates them for its type.
#ifndef VELTO_LIBS_MATH_SRC_CLASSIFICATION_HPP
#define VELTO_LIBS_MATH_SRC_CLASSIFICATION_HPP

#include <velto/math/c99.h>
#include <velto/math/special_functions/fpclassify.hpp>

namespace velto::math::tr1 {

template <class T>
int fpclassify(T x)
{
    return detail::fp_classify(x);
}

template <class T>
bool isfinite(T x)
{
    return detail::fp_isfinite(x);
}

template <class T>
bool isinf(T x)
{
    return detail::fp_isinf(x);
}

template <class T>
bool isnan(T x)
{
    return detail::fp_isnan(x);
}

template <class T>
bool isnormal(T x)
{
    return detail::fp_isnormal(x);
}

template <class T>
bool signbit(T x)
{
    return detail::fp_signbit(x);
}

} // namespace velto::math::tr1

#endif // VELTO_LIBS_MATH_SRC_CLASSIFICATION_HPP
