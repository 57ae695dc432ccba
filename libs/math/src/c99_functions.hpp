// The twenty exported functions for T = float or double, as the three libraries define them: the
// special functions evaluate in double whatever T is; the others compute in T.
#ifndef VELTO_LIBS_MATH_SRC_C99_FUNCTIONS_HPP
#define VELTO_LIBS_MATH_SRC_C99_FUNCTIONS_HPP

#include <velto/math/policies/error_handling.hpp>
#include <velto/math/special_functions/acosh.hpp>
#include <velto/math/special_functions/asinh.hpp>
#include <velto/math/special_functions/atanh.hpp>
#include <velto/math/special_functions/cbrt.hpp>
#include <velto/math/special_functions/erf.hpp>
#include <velto/math/special_functions/expm1.hpp>
#include <velto/math/special_functions/fmax_fmin.hpp>
#include <velto/math/special_functions/gamma.hpp>
#include <velto/math/special_functions/hypot.hpp>
#include <velto/math/special_functions/log1p.hpp>
#include <velto/math/special_functions/next.hpp>
#include <velto/math/special_functions/round.hpp>
#include <velto/math/special_functions/sign.hpp>
#include <velto/math/special_functions/trunc.hpp>
#include <velto/math/tools/bits.hpp>
#include <velto/math/tools/checked_narrowing.hpp>
#include <velto/math/tools/to_float.hpp>

#include <cstdint>
#include <type_traits>

namespace velto::math::detail {

template <class T>
struct c99 {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "float or double");

    // Evaluated in double, then checked on the way out. For a float, the main ranges take an
    // evaluation with the float logarithm first, whose result is kept where it rounds to the same
    // float as the double algorithm's (tools/to_float.hpp); no check can fail there.
    static T acosh(T x) noexcept
    {
        if constexpr (std::is_same_v<T, float>) {
            if (x >= 1.5f && x <= 0x1p26f) {
                const double r = acosh_middle_for_float(x);
                if (tools::rounds_to_float_as_neighbours(r))
                    return static_cast<float>(r);
            }
        }
        return checked(acosh_imp<double>(x));
    }
    static T asinh(T x) noexcept
    {
        if constexpr (std::is_same_v<T, float>) {
            const float magnitude = tools::abs(x);
            if (magnitude >= 0.5f && magnitude <= 0x1p26f) {
                // The double algorithm's result for -x is minus that for x.
                const double r = asinh_middle_for_float(magnitude);
                if (tools::rounds_to_float_as_neighbours(r))
                    return copysign_imp(static_cast<float>(r), x);
            }
        }
        return checked(asinh_imp<double>(x));
    }
    static T atanh(T x) noexcept
    {
        if constexpr (std::is_same_v<T, float>) {
            const float magnitude = tools::abs(x);
            if (magnitude >= 0x1p-13f && magnitude < 1) {
                const double r = atanh_for_float(x);
                if (tools::rounds_to_float_as_neighbours(r))
                    return static_cast<float>(r);
            }
        }
        return checked(atanh_imp<double>(x));
    }
    static T erf(T x) noexcept { return checked(erf_imp<double>(x, false)); }
    static T erfc(T x) noexcept { return checked(erf_imp<double>(x, true)); }
    static T lgamma(T x) noexcept
    {
        if constexpr (std::is_same_v<T, float>) {
            // x in [15, 2^100]: the result is normal, finite and positive, so the check cannot fail.
            if (to_bits(x) - to_bits(15.0f) <= to_bits(0x1p100f) - to_bits(15.0f)) {
                const double r = lgamma_stirling_for_float(x);
                if (tools::rounds_to_float_as_neighbours(r))
                    return static_cast<float>(r);
            }
        }
        return checked(lgamma_imp<double>(x));
    }
    static T tgamma(T x) noexcept { return checked(tgamma_imp<double>(x)); }

    // Evaluated in double, rounded once, not checked.
    static T cbrt(T x) noexcept { return cbrt_imp(x); }

    // In T.
    static T expm1(T x) noexcept { return expm1_imp(x); }
    static T log1p(T x) noexcept { return log1p_imp(x); }
    static T hypot(T x, T y) noexcept { return hypot_imp(x, y); }
    static T round(T x) noexcept { return round_imp(x); }
    static T trunc(T x) noexcept { return trunc_imp(x); }
    static long lround(T x) noexcept { return iround_imp<long>(x); }
    static long long llround(T x) noexcept { return iround_imp<long long>(x); }
    static T nextafter(T x, T y) noexcept { return nextafter_imp(x, y); }
    static T nexttoward(T x, long double y) noexcept { return nexttoward_imp(x, y); }
    static T copysign(T x, T y) noexcept { return copysign_imp(x, y); }
    static T fmax(T x, T y) noexcept { return fmax_imp(x, y); }
    static T fmin(T x, T y) noexcept { return fmin_imp(x, y); }

    // Arguments for which a function may meet a subnormal value, as argument, intermediate or result
    // (fp_environment.hpp), and zeros, which are rare enough to take the same way. For the others,
    // flush-to-zero and denormals-are-zero change nothing the function computes. acosh, asinh, atanh,
    // log1p and the float expm1 meet one only in a subnormal argument: their intermediates are 0 or
    // above 2^-700 but for two that are negligible next to the result whether flushed or not, log1p's
    // x² for x below 2^-511 and asinh's 1/(4x²) beyond 2^510.
    static bool meets_subnormals(T x) noexcept { return below(x, tools::min_value<T>()); }
    // The double cube root also in the lowest two normal binades: the cube of an estimate just below
    // the root of x falls below the normal range there. The widened float argument is far above it.
    static bool cbrt_meets_subnormals(T x) noexcept
    {
        return below(x, std::is_same_v<T, float> ? tools::min_value<T>() : T(0x1p-1020));
    }
    // The double expm1 is the C math's, of the classic design: x = k·log(2) + r with |r| <= log(2)/2,
    // a rational function of r² (r, which cannot come within 2^-60 of 0 unless it is 0, to the tenth
    // power at most), and the scaling by 2^k. Between 2^-50 and 704 in magnitude, no intermediate of
    // such a computation falls below the normal range; beyond, the environment is made sure of.
    static bool expm1_meets_subnormals(T x) noexcept
    {
        if constexpr (std::is_same_v<T, double>)
            return (tools::high_word(x) & 0x7FFFFFFFu) - 0x3CD00000u >= 0x40860000u - 0x3CD00000u;
        else
            return meets_subnormals(x);
    }
    // lgamma's intermediates are 0 or at least 2^-300 in magnitude for a normal argument: the
    // smallest are products of rounding errors of values near 1 (tiny differences such as z - 1 are
    // exact and at least 2^-53), and the asymptotic form, which would take 1/z beyond 2^1022, stops
    // before its sum once z·log z passes 20/epsilon. A float result is a sum of such terms, above
    // 2^-112 unless 0, so no float subnormal either; the float's Stirling series takes 1/z to the
    // seventh power for z up to 2^100 only.
    static bool lgamma_meets_subnormals(T x) noexcept { return meets_subnormals(x); }
    // tgamma: below 2^-969 in magnitude, the rounding error of the product 1·z that the shift of a
    // negative z carries; from 2^1022 on, the Lanczos sum's 1/z; beyond -170 the result of the
    // reflection (π/Γ(1-z) and less), beyond -33 the float result. Elsewhere the smallest
    // intermediates are of the order 2^-300 and the result above 2^-720 (2^-121 for float).
    static bool tgamma_meets_subnormals(T x) noexcept
    {
        if constexpr (std::is_same_v<T, float>) {
            return meets_subnormals(x) || (to_bits(x) >= to_bits(-32.0f));
        } else {
            const std::uint32_t h = tools::high_word(x);
            const std::uint32_t a = h & 0x7FFFFFFFu;
            const std::uint32_t top = (h >> 31) != 0 ? tools::high_word(128.0) : tools::high_word(0x1p1022);
            return a - tools::high_word(0x1p-960) >= top - tools::high_word(0x1p-960);
        }
    }
    // erf and erfc: x·0.00338 in the first term of the series falls below the normal range for x
    // below 2^-1013. erfc's exp(-x²) does from x = 26.6 on, and its float result from x = 9.1 on;
    // erf stops at 5.93. A float argument widened is far above 2^-1013.
    static bool erf_meets_subnormals(T x) noexcept
    {
        if constexpr (std::is_same_v<T, float>)
            return meets_subnormals(x);
        else
            return below(x, 0x1p-1000);
    }
    static bool erfc_meets_subnormals(T x) noexcept
    {
        if constexpr (std::is_same_v<T, float>) {
            return meets_subnormals(x) || !below(x, 8.0f);
        } else {
            const std::uint32_t a = tools::high_word(x) & 0x7FFFFFFFu;
            return a - tools::high_word(0x1p-1000) >= tools::high_word(26.0) - tools::high_word(0x1p-1000);
        }
    }
    // hypot's x·epsilon falls below the normal range for x below 2^-969 (2^-102 for float).
    static bool hypot_meets_subnormals(T x, T y) noexcept
    {
        constexpr T bound = tools::min_value<T>() / tools::epsilon<T>() * 2;
        return below(x, bound) || below(y, bound);
    }

private:
    // The exit check of the functions evaluated in double.
    static T checked(double r) noexcept { return tools::checked_narrowing<T>(r); }

    // |x| < bound for a power of two bound, on the bits: no comparison that denormals-are-zero could
    // change. A double's upper half decides, as the lower half of the bound's is 0.
    static bool below(T x, T bound) noexcept
    {
        if constexpr (std::is_same_v<T, float>)
            return (to_bits(x) & 0x7FFFFFFFu) < to_bits(bound);
        else
            return (tools::high_word(x) & 0x7FFFFFFFu) < tools::high_word(bound);
    }
};

} // namespace velto::math::detail

#endif // VELTO_LIBS_MATH_SRC_C99_FUNCTIONS_HPP
