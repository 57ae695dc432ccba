#include "libraries.hpp"
#include <tests/support/fp_control.hpp>

#include <cmath>

namespace math_test {
namespace {

using velto::test::read_mxcsr;
using velto::test::write_mxcsr;

template <class L>
class neighbour_functions : public ::testing::Test {};
TYPED_TEST_SUITE(neighbour_functions, double_valued_libraries, library_names);

constexpr double smallest_subnormal = 0x1p-1074;
constexpr double smallest_normal = 0x1p-1022;

TYPED_TEST(neighbour_functions, nextafter_edge_cases)
{
    using L = TypeParam;
    check_binary<L>("nextafter", L::nextafter,
                    {
                        {1, 2, 1 + 0x1p-52, errno_untouched},
                        {1, 0, 1 - 0x1p-53, errno_untouched},
                        {-1, 0, -1 + 0x1p-53, errno_untouched},
                        {-1, -2, -1 - 0x1p-52, errno_untouched},
                        {0, 1, smallest_subnormal, errno_untouched},
                        {0, -1, -smallest_subnormal, errno_untouched},
                        {-0.0, 1, smallest_subnormal, errno_untouched},
                        // stepping to and from subnormals sets no errno
                        {smallest_subnormal, 1, 2 * smallest_subnormal, errno_untouched},
                        {smallest_subnormal, 0, 0.0, errno_untouched},
                        // -2^-1074 + 2^-1074 is +0
                        {-smallest_subnormal, 1, 0.0, errno_untouched},
                        {smallest_normal, 0, smallest_normal - smallest_subnormal, errno_untouched},
                        {-smallest_normal, 0, -smallest_normal + smallest_subnormal, errno_untouched},
                        {smallest_normal - smallest_subnormal, 1, smallest_normal, errno_untouched},
                        // far below 1, where the step is still a normal number
                        {0x1p-1000, 1, 0x1p-1000 + 0x1p-1052, errno_untouched},
                        {0x1p-1000, 0, 0x1p-1000 - 0x1p-1053, errno_untouched},
                        {-0x1p-1000, 0, -0x1p-1000 + 0x1p-1053, errno_untouched},
                        {dmax, inf, inf, ERANGE},
                        {-dmax, -inf, -inf, ERANGE},
                        {inf, 0, dmax, errno_untouched},
                        {-inf, 0, -dmax, errno_untouched},
                        {inf, inf, inf, errno_untouched},
                        {1, nan, 1 - 0x1p-53, errno_untouched},
                        {nan, 1, nan, EDOM},
                        {-0.0, 0.0, -0.0, errno_untouched},
                        {0.0, -0.0, 0.0, errno_untouched},
                    });
}

TYPED_TEST(neighbour_functions, nexttoward_compares_its_direction_in_long_double)
{
    using L = TypeParam;
    check_binary<L>("nexttoward", [](auto x, auto y) { return L::nexttoward(x, y); },
                    {
                        {1, 2, 1 + 0x1p-52, errno_untouched},
                        {0, -1, -smallest_subnormal, errno_untouched},
                        {dmax, inf, inf, ERANGE},
                        {nan, 1, nan, EDOM},
                    });
    // A direction that differs from x only beyond double precision still decides the step.
    const long double just_above_one = 1.0L + 0x1p-60L;
    EXPECT_TRUE(same_double(static_cast<double>(L::nexttoward(1, just_above_one)), 1 + 0x1p-52));
    EXPECT_TRUE(same_double(static_cast<double>(L::nexttoward(1, 1.0L - 0x1p-60L)), 1 - 0x1p-53));
}

TEST(neighbour_functions_float, steps_are_float_steps)
{
    EXPECT_TRUE(same_float(velto_nextafterf(1, 2), 1 + 0x1p-23f));
    EXPECT_TRUE(same_float(velto_nexttowardf(1, 2), 1 + 0x1p-23f));
    EXPECT_TRUE(same_float(velto_nexttowardf(1, 1.0L + 0x1p-60L), 1 + 0x1p-23f));
    EXPECT_TRUE(same_float(velto_nextafterf(0, 1), 0x1p-149f));
    EXPECT_TRUE(same_float(velto_nextafterf(0x1p-149f, 0), 0.0f));
    // far below 1, where the step is still a normal number
    EXPECT_TRUE(same_float(velto_nextafterf(0x1p-110f, 1), 0x1p-110f + 0x1p-133f));
    int error;
    EXPECT_TRUE(same_float(call_watching_errno<float>([] { return velto_nextafterf(fmax_value, finf); }, error), finf));
    EXPECT_EQ(error, ERANGE);
    EXPECT_TRUE(std::isnan(call_watching_errno<float>([] { return velto_nexttowardf(fnan, 0); }, error)));
    EXPECT_EQ(error, EDOM);
}

// Sets MXCSR bits for the scope; the libraries read the same thread's register.
class mxcsr_bits {
public:
    explicit mxcsr_bits(unsigned bits) : saved_(read_mxcsr()) { write_mxcsr(saved_ | bits); }
    ~mxcsr_bits() { write_mxcsr(saved_); }
    mxcsr_bits(const mxcsr_bits&) = delete;
    mxcsr_bits& operator=(const mxcsr_bits&) = delete;

private:
    unsigned saved_;
};

TEST(neighbour_functions_mxcsr, the_smallest_step_follows_flush_to_zero_and_denormals_are_zero)
{
    constexpr unsigned flush_to_zero = 0x8000;
    constexpr unsigned denormals_are_zero = 0x40;
    constexpr unsigned round_down = 0x2000;
    // Rounding down as well changes nothing: -2^-1022 + 2^-1022 is still +0.
    for (unsigned bits :
         {flush_to_zero, denormals_are_zero, flush_to_zero | denormals_are_zero, flush_to_zero | round_down}) {
        SCOPED_TRACE(testing::Message() << "MXCSR bits 0x" << std::hex << bits);
        double up;
        float down;
        long double up_l;
        double toward_zero;
        double from_subnormal;
        float from_subnormal_f;
        float toward_itself_f;
        double toward_subnormal;
        {
            mxcsr_bits set(bits);
            up = velto_nextafter(0, 1);
            down = velto_nextafterf(0, -1);
            up_l = velto_nextafterl(0, 1);
            toward_zero = velto_nextafter(-smallest_normal, 0);
            from_subnormal = velto_nextafter(smallest_subnormal, 2 * smallest_subnormal);
            from_subnormal_f = velto_nextafterf(0x1p-149f, 0x1p-148f);
            toward_itself_f = (velto_nexttowardf)(0x1p-149f, 0x1p-149);
            toward_subnormal = velto_nextafter(-0.0, smallest_subnormal);
        }
        EXPECT_TRUE(same_double(up, smallest_normal));
        EXPECT_TRUE(same_float(down, -0x1p-126f));
        EXPECT_TRUE(same_double(static_cast<double>(up_l), smallest_normal));
        // From the smallest normal toward zero, the step is the smallest normal too: to +0.
        EXPECT_TRUE(same_double(toward_zero, 0.0));
        // Only the step changes: the subnormal arguments are compared as they are, not as zeros, and
        // the step is added in full.
        EXPECT_TRUE(same_double(from_subnormal, smallest_normal + smallest_subnormal));
        EXPECT_TRUE(same_float(from_subnormal_f, 0x1p-126f + 0x1p-149f));
        EXPECT_TRUE(same_double(toward_subnormal, smallest_normal));
        // A subnormal float widened for the comparison with its long double direction keeps its value.
        EXPECT_TRUE(same_float(toward_itself_f, 0x1p-149f));
        // Both bits clear again: the next call is back to the subnormal step.
        EXPECT_TRUE(same_double(velto_nextafter(0, 1), smallest_subnormal));
        EXPECT_TRUE(same_float(velto_nextafterf(0, -1), -0x1p-149f));
    }
}

} // namespace
} // namespace math_test
