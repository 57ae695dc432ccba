// e^x - 1 for a float argument: the double expm1 of the C math rounded once to float, which is found
// sooner in the usual case by an evaluation in double within about 2^-50 of the result: where no
// rounding boundary lies near it, both round alike (to_float.hpp). No division, no call, SSE2
// arithmetic only.
//
// x = k·log(2)/32 + r with |r| <= log(2)/64, so e^x = 2^(k/32)·e^r, and 2^(k/32) = 2^K·2^(j/32)
// comes from a table of 32 values in two parts. With S = 2^K·2^(j/32) and p = e^r - 1:
// e^x - 1 = (S - 1) + S·p + (the low part of S). S - 1 is exact where it cancels (S in [0.5, 2]),
// and for k = 0 the sum is p itself, so small arguments keep their relative accuracy.
#ifndef VELTO_MATH_TOOLS_EXPM1_FLOAT_HPP
#define VELTO_MATH_TOOLS_EXPM1_FLOAT_HPP

#include <velto/math/tools/bits.hpp>
#include <velto/math/tools/exp_table.hpp>
#include <velto/math/tools/libm.hpp>
#include <velto/math/tools/to_float.hpp>

#include <cstdint>
#include <cstring>

namespace velto::math::tools {

namespace detail {

// The double expm1 of the C math, rounded once; out of line (as in log.hpp). It is called only where
// the result lies near a rounding boundary between floats, so never for |x| below 2^-26, where it is
// too close to x: the C math's computation meets no subnormal value then (c99_functions.hpp).
[[gnu::noinline]] inline float expm1_rounded_to_float(float x) noexcept
{
    return static_cast<float>(libm::expm1(x));
}

} // namespace detail

inline float expm1(float x) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Zeros (which keep their sign), infinities and NaNs.
    if ((bits & 0x7FFFFFFFu) - 1 >= 0x7F7FFFFFu) {
        if (x == 0 || x != x || x > 0)
            return x + x;
        return -1.0f;
    }
    // Below -20 the result rounds to -1, above 100 its float is +infinity (the conversion at the end
    // raises the overflow); in between e^x stays far inside double's range.
    double xd = x;
    xd = xd < -20 ? -20 : xd;
    xd = xd > 100 ? 100 : xd;
    const int k = _mm_cvtsd_si32(_mm_set_sd(xd * (32 / 0.6931471805599453)));
    const double kd = k;
    // k·ln2_32_hi is exact (|k| < 2^13) and close to xd, so the first difference is exact too.
    const double r = (xd - kd * detail::ln2_32_hi) - kd * detail::ln2_32_lo;
    const detail::exp_table_entry& t = detail::exp_table[k & 31];
    const double scale = power_of_two(k >> 5);
    const double s = t.hi * scale;
    const double s_lo = t.lo * scale;
    // e^r - 1 by its Taylor series to r^6: the next term is below 2^-51 of the sum.
    const double r2 = r * r;
    const double p = r + r2 * ((0.5 + r * (1.0 / 6)) + r2 * ((1.0 / 24 + r * (1.0 / 120)) + r2 * (1.0 / 720)));
    const double result = (s - 1) + (s_lo + s * p);
    if (rounds_to_float_as_neighbours(result))
        return static_cast<float>(result);
    return detail::expm1_rounded_to_float(x);
}

} // namespace velto::math::tools

#endif // VELTO_MATH_TOOLS_EXPM1_FLOAT_HPP
