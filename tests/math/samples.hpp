// Deterministic sample arguments that reach every branch of the functions: special values, whole and
// half numbers, values around the branch thresholds, and random values over every binade.
#ifndef VELTO_TESTS_MATH_SAMPLES_HPP
#define VELTO_TESTS_MATH_SAMPLES_HPP

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace math_test {

class sample_rng {
public:
    explicit sample_rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

// About 3000 doubles.
inline std::vector<double> sample_arguments()
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> v = {0.0, -0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                             0x1p-1074, -0x1p-1074, 0x1p-1022, -0x1p-1022, 1e-310, 0x1p-1000,
                             0.5, -0.5, 1.5, 0.75, 5.929999828338623046875, 26.6, 27.9, 1 + 0x1p-52,
                             1 - 0x1p-53, -1 + 0x1p-53, 0x1p-13, 0x1p-26, 0x1p26, 2147483647.5, -2147483648.5,
                             1e19, 9223372036854775808.0, 4503599627370497.0};
    for (int n = -200; n <= 200; ++n) {
        v.push_back(n);
        v.push_back(n + 0.5);
        v.push_back(n * 0.125);
    }
    sample_rng g(20240917);
    for (int i = 0; i < 1500; ++i) {
        // Any finite double: random bits, exponent field not all ones.
        double x;
        std::uint64_t bits = g.next();
        if (((bits >> 52) & 0x7FF) == 0x7FF)
            bits ^= 0x0010000000000000ull;
        std::memcpy(&x, &bits, sizeof x);
        v.push_back(x);
    }
    for (int i = 0; i < 800; ++i) {
        // Magnitudes where the functions do their work: 2^-30 to 2^10, both signs.
        const double m = 1 + static_cast<double>(g.next() >> 11) * 0x1p-53;
        const int e = static_cast<int>(g.next() % 41) - 30;
        v.push_back(((g.next() & 1) ? -1 : 1) * std::ldexp(m, e));
    }
    return v;
}

} // namespace math_test

#endif // VELTO_TESTS_MATH_SAMPLES_HPP
