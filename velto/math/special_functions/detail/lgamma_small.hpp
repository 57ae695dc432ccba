// log Γ(z) for root_epsilon <= z < 15 by rational approximations around 1 and 2, so that lgamma(1)
// and lgamma(2) are exactly 0 and the values around them keep their relative accuracy.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_DETAIL_LGAMMA_SMALL_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_DETAIL_LGAMMA_SMALL_HPP

#include <velto/detail/check.hpp>
#include <velto/math/special_functions/detail/double_double.hpp>
#include <velto/math/special_functions/detail/extended_log.hpp>
#include <velto/math/tools/libm.hpp>
#include <velto/math/tools/precision.hpp>
#include <velto/math/tools/rational.hpp>

namespace velto::math::detail {

// One approximation: log Γ = r·Y + r·P(v)/Q(v), with Y a float value that takes the bulk of the
// result exactly and the rational function a small correction.
struct lgamma_small_tables {
    // z in (2, 3), v = z - 2.
    static constexpr double y23 = 0.158963680267333984375;
    static constexpr double p23[7] = {
        -0.01803556856784494, 0.02512664961998968, 0.049410315156753225, 0.0172491608709614,
        -0.0002594535632054381, -0.0005410098692152044, -3.245886498259485e-05,
    };
    static constexpr double q23[8] = {
        1.0, 1.962029871977952, 1.4801966942423133, 0.5413914320717209, 0.09885042511280101,
        0.008213096746488934, 0.00022493629192211576, -2.2335276320861708e-07,
    };
    // z in [1, 1.5], v = z - 1.
    static constexpr double y1 = 0.52815341949462890625;
    static constexpr double p1[7] = {
        0.04906224540690395, -0.09691175301595212, -0.4149833583594954, -0.4065671242119384,
        -0.1584135863906922, -0.024014982064857155, -0.0010034668769627955,
    };
    static constexpr double q1[7] = {
        1.0, 3.0234982984646304, 3.4873958536072385, 1.9141558827442668, 0.5071377386143635,
        0.05770397226904519, 0.001957681026011072,
    };
    // z in (1.5, 2), v = 2 - z.
    static constexpr double y2 = 0.452017307281494140625;
    static constexpr double p2[6] = {
        -0.029232972183027003, 0.14421626775719232, -0.14244039073863127, 0.05428096940550536,
        -0.008505359768683364, 0.0004311713426792973,
    };
    static constexpr double q2[7] = {
        1.0, -1.5016935605448505, 0.846973248876495, -0.22009515181499575, 0.02558279715597587,
        -0.0010066679553914337, -8.271935218912905e-07,
    };
};

// zm1 = z - 1 and zm2 = z - 2 are computed once by the caller.
template <class T>
T lgamma_small_imp(T z, T zm1, T zm2) noexcept
{
    using tables = lgamma_small_tables;
    VELTO_CHECK_AT(z >= tools::root_epsilon<T>(), "velto/math/special_functions/detail/lgamma_small", 54);
    if (zm1 == 0 || zm2 == 0)
        return T(0);
    if (z > 2) {
        if (z < 3) {
            const T r = zm2 * (z + 1);
            const T R = tools::evaluate_rational(tables::p23, tables::q23, zm2);
            return r * T(tables::y23) + r * R;
        }
        // Γ(z) = (z-1)·Γ(z-1): reduce to (2, 3). The factors are exact and their product (at most
        // 13!) rounds once per step; one logarithm of it, kept to double_double, replaces a logarithm
        // per factor.
        T factors = 1;
        while (z >= 3) {
            z -= 1;
            factors *= z;
        }
        zm2 = z - 2;
        const T r = zm2 * (z + 1);
        const T R = tools::evaluate_rational(tables::p23, tables::q23, zm2);
        const double_double acc = log_extended(factors);
        return acc.hi + (acc.lo + (r * T(tables::y23) + r * R));
    }
    T acc = 0;
    if (z < 1) {
        // Γ(z) = Γ(z+1)/z.
        acc = -libm::log(z);
        zm2 = zm1;
        zm1 = z;
        z = z + 1;
    }
    if (z <= T(1.5)) {
        const T R = tools::evaluate_rational(tables::p1, tables::q1, zm1);
        const T r = zm1 * zm2;
        return acc + (r * T(tables::y1) + r * R);
    }
    const T r = zm2 * zm1;
    const T R = tools::evaluate_rational(tables::p2, tables::q2, T(-zm2));
    return acc + (r * T(tables::y2) + r * R);
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_DETAIL_LGAMMA_SMALL_HPP
