// Rounding to float a double known only to within some bound. A float function evaluated in double
// may take a cheaper evaluation than its double algorithm where both provably round to the same
// float: when the cheaper result is within 2^-43 of the exact one and the double algorithm's within
// 2^-50, both lie within 2^-40 of the cheaper result, and if no rounding boundary between floats
// lies that close to it, all of them round alike.
#ifndef VELTO_MATH_TOOLS_TO_FLOAT_HPP
#define VELTO_MATH_TOOLS_TO_FLOAT_HPP

#include <emmintrin.h>

#include <cstdint>

namespace velto::math::tools {

// Whether every value within 2^-40·|y| of y rounds to the float that y rounds to, for y in float's
// normal range: the 29 significand bits of y below float precision are further than 2^13 from the
// pattern of a midpoint between two floats (a 1 and 28 zeros). Across a power of two, where the
// floats below are twice as dense, the nearest midpoint is still 2^-25·|y| away.
inline bool rounds_to_float_as_neighbours(double y) noexcept
{
    const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_castpd_si128(_mm_set_sd(y))));
    return (low & 0x1FFFFFFFu) - (0x10000000u - 0x2000u) > 0x4000u;
}

} // namespace velto::math::tools

#endif // VELTO_MATH_TOOLS_TO_FLOAT_HPP
