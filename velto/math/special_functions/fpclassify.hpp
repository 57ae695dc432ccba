// Classification and bit access by bit pattern alone: no floating-point operation, so no
// floating-point exception, no errno change, and signalling NaNs are seen as they are.
#ifndef VELTO_MATH_SPECIAL_FUNCTIONS_FPCLASSIFY_HPP
#define VELTO_MATH_SPECIAL_FUNCTIONS_FPCLASSIFY_HPP

#include <cstdint>
#include <cstring>
#include <limits>

namespace velto::math::detail {

// The Windows C run-time's classification codes, returned on every platform.
enum fp_class : int {
    fp_zero = 0,
    fp_subnormal = -2,
    fp_normal = -1,
    fp_infinite = 1,
    fp_nan = 2,
};

// The IEEE binary formats with a hidden integer bit. long double is the platform's: binary64, as the
// math libraries are compiled (-mlong-double-64).
template <class T>
struct ieee_format;

template <>
struct ieee_format<float> {
    using bits = std::uint32_t;
    static constexpr int significand_bits = 23;
    static constexpr int bias = 127;
};

template <>
struct ieee_format<double> {
    using bits = std::uint64_t;
    static constexpr int significand_bits = 52;
    static constexpr int bias = 1023;
};

template <>
struct ieee_format<long double> : ieee_format<double> {
    static_assert(std::numeric_limits<long double>::digits == 53 && sizeof(long double) == 8,
                  "long double is the platform's binary64 format");
};

template <class T>
using bits_of_t = typename ieee_format<T>::bits;

template <class T>
inline bits_of_t<T> to_bits(T x) noexcept
{
    bits_of_t<T> b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

template <class T>
inline T from_bits(bits_of_t<T> b) noexcept
{
    T x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

template <class T>
constexpr bits_of_t<T> sign_mask = bits_of_t<T>(1) << (sizeof(T) * 8 - 1);

// The exponent field, in place; all ones is an infinity or a NaN.
template <class T>
constexpr bits_of_t<T> exponent_mask = ~sign_mask<T> & ~((bits_of_t<T>(1) << ieee_format<T>::significand_bits) - 1);

template <class T>
inline int fp_classify(T x) noexcept
{
    using format = ieee_format<T>;
    const auto b = to_bits(x);
    const auto significand = b & ((bits_of_t<T>(1) << format::significand_bits) - 1);
    const auto exponent = b & exponent_mask<T>;
    if (exponent == exponent_mask<T>)
        return significand == 0 ? fp_infinite : fp_nan;
    if (exponent == 0)
        return significand == 0 ? fp_zero : fp_subnormal;
    return fp_normal;
}

template <class T>
inline bool fp_signbit(T x) noexcept
{
    return (to_bits(x) & sign_mask<T>) != 0;
}

template <class T>
inline bool fp_isnan(T x) noexcept
{
    return (to_bits(x) & ~sign_mask<T>) > exponent_mask<T>;
}

template <class T>
inline bool fp_isinf(T x) noexcept
{
    return (to_bits(x) & ~sign_mask<T>) == exponent_mask<T>;
}

template <class T>
inline bool fp_isfinite(T x) noexcept
{
    return (to_bits(x) & exponent_mask<T>) != exponent_mask<T>;
}

template <class T>
inline bool fp_isnormal(T x) noexcept
{
    const auto exponent = to_bits(x) & exponent_mask<T>;
    return exponent != 0 && exponent != exponent_mask<T>;
}

// The unbiased exponent of a finite x (that of 2^-bias for zero and subnormals).
template <class T>
inline int unbiased_exponent(T x) noexcept
{
    return static_cast<int>((to_bits(x) & exponent_mask<T>) >> ieee_format<T>::significand_bits) -
           ieee_format<T>::bias;
}

// floor(x) == x, without the call: true for whole numbers (zeros included) and the infinities.
template <class T>
inline bool fp_is_whole(T x) noexcept
{
    constexpr int fraction_bits = ieee_format<T>::significand_bits;
    if (!fp_isfinite(x))
        return fp_isinf(x);
    const int e = unbiased_exponent(x);
    if (e < 0)
        return (to_bits(x) & ~sign_mask<T>) == 0;
    if (e >= fraction_bits)
        return true;
    return (to_bits(x) & ((bits_of_t<T>(1) << (fraction_bits - e)) - 1)) == 0;
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_FPCLASSIFY_HPP
