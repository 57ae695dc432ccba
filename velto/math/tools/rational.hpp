// Polynomial and rational evaluation with a fixed order of operations.
#ifndef VELTO_MATH_TOOLS_RATIONAL_HPP
#define VELTO_MATH_TOOLS_RATIONAL_HPP

#include <cstddef>

namespace velto::math::tools {

// c[0] + c[1]·x + ... + c[N-1]·x^(N-1), index = power. The even and the odd coefficients are summed
// separately by Horner's rule in x², then joined as even + odd·x. This order fixes the rounding of
// every step: the coefficient tables were fitted with it, and plain Horner differs in the last bit.
template <class T, std::size_t N>
inline T evaluate_polynomial(const T (&c)[N], T x) noexcept
{
    static_assert(N >= 2, "a polynomial of degree 0 needs no evaluation");
    constexpr std::size_t highest_even = (N - 1) % 2 == 0 ? N - 1 : N - 2;
    constexpr std::size_t highest_odd = (N - 1) % 2 == 1 ? N - 1 : N - 2;
    const T t = x * x;
    T even = c[highest_even];
    for (std::size_t i = highest_even; i >= 2; i -= 2)
        even = even * t + c[i - 2];
    T odd = c[highest_odd];
    for (std::size_t i = highest_odd; i >= 3; i -= 2)
        odd = odd * t + c[i - 2];
    return even + odd * x;
}

template <class T, std::size_t N, std::size_t M>
inline T evaluate_rational(const T (&p)[N], const T (&q)[M], T x) noexcept
{
    return evaluate_polynomial(p, x) / evaluate_polynomial(q, x);
}

} // namespace velto::math::tools

#endif // VELTO_MATH_TOOLS_RATIONAL_HPP
