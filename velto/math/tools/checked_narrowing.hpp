// The exit check of the functions computed in double (policies::checked_narrowing_cast), with the
// results that pass it unreported told apart first: those within R's normal range, found from the
// upper half of the double. The others take the check itself, out of line.
#ifndef VELTO_MATH_TOOLS_CHECKED_NARROWING_HPP
#define VELTO_MATH_TOOLS_CHECKED_NARROWING_HPP

#include <velto/math/policies/error_handling.hpp>
#include <velto/math/tools/bits.hpp>

#include <cstdint>
#include <type_traits>

namespace velto::math::tools {

template <class R>
[[gnu::noinline]] R checked_narrowing_out_of_line(double r) noexcept
{
    return policies::checked_narrowing_cast<R>(r);
}

template <class R>
inline R checked_narrowing(double r) noexcept
{
    static_assert(std::is_same_v<R, float> || std::is_same_v<R, double>, "float or double");
    // Upper halves of doubles: R's smallest normal value (its lower half is 0), and a bound at or below
    // its largest.
    constexpr std::uint32_t lowest = std::is_same_v<R, float> ? 0x38100000u : 0x00100000u;
    constexpr std::uint32_t beyond = std::is_same_v<R, float> ? 0x47EFFFFFu : 0x7FF00000u;
    if ((high_word(r) & 0x7FFFFFFFu) - lowest < beyond - lowest)
        return static_cast<R>(r);
    return checked_narrowing_out_of_line<R>(r);
}

} // namespace velto::math::tools

#endif // VELTO_MATH_TOOLS_CHECKED_NARROWING_HPP
