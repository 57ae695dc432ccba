// Precision constants of the evaluation types, by the names the algorithms use.
#ifndef VELTO_MATH_TOOLS_PRECISION_HPP
#define VELTO_MATH_TOOLS_PRECISION_HPP

#include <limits>

namespace velto::math::tools {

template <class T>
constexpr T epsilon() noexcept
{
    return std::numeric_limits<T>::epsilon();
}

template <class T>
constexpr T max_value() noexcept
{
    return std::numeric_limits<T>::max();
}

// Smallest normal value.
template <class T>
constexpr T min_value() noexcept
{
    return std::numeric_limits<T>::min();
}

template <class T>
constexpr T denorm_min() noexcept
{
    return std::numeric_limits<T>::denorm_min();
}

template <class T>
constexpr int digits() noexcept
{
    return std::numeric_limits<T>::digits;
}

// The special functions evaluate in double only, so the constants below exist for double only.
template <class T>
constexpr T root_epsilon() noexcept;
template <>
constexpr double root_epsilon<double>() noexcept
{
    return 0x1p-26;
}

template <class T>
constexpr T forth_root_epsilon() noexcept;
template <>
constexpr double forth_root_epsilon<double>() noexcept
{
    return 0x1p-13;
}

// Logarithm of max_value, truncated.
template <class T>
constexpr T log_max_value() noexcept;
template <>
constexpr double log_max_value<double>() noexcept
{
    return 709.0;
}

} // namespace velto::math::tools

#endif // VELTO_MATH_TOOLS_PRECISION_HPP
