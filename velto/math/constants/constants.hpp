// Mathematical constants, as the nearest double.
#ifndef VELTO_MATH_CONSTANTS_CONSTANTS_HPP
#define VELTO_MATH_CONSTANTS_CONSTANTS_HPP

namespace velto::math::constants {

// T gets the double literal converted, so a float holds the nearest float to that double, not a
// separately rounded constant.
template <class T>
constexpr T pi() noexcept
{
    return static_cast<T>(3.141592653589793);
}

template <class T>
constexpr T ln_two() noexcept
{
    // acosh_imp adds this to log(x) for large x, giving log(2x).
    return static_cast<T>(0.6931471805599453);
}

template <class T>
constexpr T euler() noexcept
{
    return static_cast<T>(0.5772156649015329);
}

} // namespace velto::math::constants

#endif // VELTO_MATH_CONSTANTS_CONSTANTS_HPP
