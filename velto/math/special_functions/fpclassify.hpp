// Classification by bit pattern alone: no floating-point operation, so no floating-point exception,
// no errno change, and signalling NaNs are seen as they are.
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

// IEEE binary formats with a hidden integer bit: float and double.
template <class Bits, int SignificandBits, class T>
inline int ieee_classify(T x) noexcept
{
    static_assert(sizeof(Bits) == sizeof(T), "bit container must match the format");
    Bits b;
    std::memcpy(&b, &x, sizeof b);
    const Bits significand = b & ((Bits(1) << SignificandBits) - 1);
    const Bits exponent_mask = (~Bits(0) >> 1) & ~((Bits(1) << SignificandBits) - 1);
    const Bits exponent = b & exponent_mask;
    if (exponent == exponent_mask)
        return significand == 0 ? fp_infinite : fp_nan;
    if (exponent == 0)
        return significand == 0 ? fp_zero : fp_subnormal;
    return fp_normal;
}

inline int fp_classify(float x) noexcept
{
    return ieee_classify<std::uint32_t, 23>(x);
}

inline int fp_classify(double x) noexcept
{
    return ieee_classify<std::uint64_t, 52>(x);
}

inline bool fp_signbit(float x) noexcept
{
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return (b >> 31) != 0;
}

inline bool fp_signbit(double x) noexcept
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return (b >> 63) != 0;
}

// The compilers' long double is the x87 extended format: a 64-bit significand with an explicit
// integer bit in bytes 0-7, then the 15-bit exponent and the sign in bytes 8-9.
static_assert(std::numeric_limits<long double>::digits == 64 && sizeof(long double) >= 10,
              "long double is expected in the x87 extended format");

inline int fp_classify(long double x) noexcept
{
    std::uint64_t significand;
    std::uint16_t sign_exponent;
    std::memcpy(&significand, &x, 8);
    std::memcpy(&sign_exponent, reinterpret_cast<const unsigned char*>(&x) + 8, 2);
    const unsigned exponent = sign_exponent & 0x7FFFu;
    const bool integer_bit = (significand >> 63) != 0;
    if (exponent == 0x7FFFu)
        // A pseudo-infinity (integer bit clear) is an invalid operand to the processor: a NaN here.
        return integer_bit && (significand << 1) == 0 ? fp_infinite : fp_nan;
    if (exponent == 0)
        return significand == 0 ? fp_zero : fp_subnormal;
    // Unnormals (integer bit clear) are rejected by the processor as invalid operands, like NaNs.
    return integer_bit ? fp_normal : fp_nan;
}

inline bool fp_signbit(long double x) noexcept
{
    std::uint16_t sign_exponent;
    std::memcpy(&sign_exponent, reinterpret_cast<const unsigned char*>(&x) + 8, 2);
    return (sign_exponent >> 15) != 0;
}

template <class T>
inline bool fp_isnan(T x) noexcept
{
    return fp_classify(x) == fp_nan;
}

template <class T>
inline bool fp_isinf(T x) noexcept
{
    return fp_classify(x) == fp_infinite;
}

template <class T>
inline bool fp_isfinite(T x) noexcept
{
    const int c = fp_classify(x);
    return c != fp_infinite && c != fp_nan;
}

template <class T>
inline bool fp_isnormal(T x) noexcept
{
    return fp_classify(x) == fp_normal;
}

} // namespace velto::math::detail

#endif // VELTO_MATH_SPECIAL_FUNCTIONS_FPCLASSIFY_HPP
