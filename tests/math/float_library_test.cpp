// The float library's special functions evaluate the double algorithms on the widened argument and
// check the result on its way to float: the same value as the double library's, rounded once, with
// ERANGE where float cannot hold it.
#include "libraries.hpp"
#include "samples.hpp"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace math_test {
namespace {

struct checked_pair {
    const char* name;
    double (*d)(double);
    float (*f)(float);
};

TEST(float_library, special_functions_are_the_double_ones_narrowed_with_a_check)
{
    const checked_pair functions[] = {
        {"acosh", velto_acosh, velto_acoshf}, {"asinh", velto_asinh, velto_asinhf},
        {"atanh", velto_atanh, velto_atanhf}, {"erf", velto_erf, velto_erff},
        {"erfc", velto_erfc, velto_erfcf},    {"lgamma", velto_lgamma, velto_lgammaf},
        {"tgamma", velto_tgamma, velto_tgammaf},
    };
    for (double sample : sample_arguments()) {
        const float x = static_cast<float>(sample);
        for (const auto& fn : functions) {
            int error_d, error_f;
            const double d = call_watching_errno<double>([&] { return fn.d(x); }, error_d);
            const float f = call_watching_errno<float>([&] { return fn.f(x); }, error_f);
            const float rounded = static_cast<float>(d);
            const bool lost = d != 0 && rounded == 0;
            SCOPED_TRACE(testing::Message() << fn.name << "(" << testing::PrintToString(x) << "), double result "
                                            << testing::PrintToString(d));
            EXPECT_TRUE(same_float(f, lost ? 0.0f : rounded));
            const bool out_of_float = std::fabs(d) > FLT_MAX || lost ||
                                      (std::fabs(d) < FLT_MIN && rounded != 0);
            EXPECT_EQ(error_f, out_of_float ? ERANGE : error_d) << "errno " << errno_name(error_f);
        }
        if (HasFailure())
            break;
    }
}

// The float library evaluates acosh, asinh and atanh in their main ranges, lgamma from 15 on, cbrt, log1p
// and expm1 first with a shorter computation in double, and keeps its result where it rounds to the
// same float as the double algorithm's: a sweep over float bit patterns of every binade, and arguments
// whose shorter result lies too close to a rounding boundary for that, which the double algorithm
// decides.
struct float_and_double {
    const char* name;
    double (*d)(double);
    float (*f)(float);
    bool checked;  // the double result goes through the exit check of the float library
};

const float_and_double float_evaluations[] = {
    {"acosh", velto_acosh, velto_acoshf, true}, {"asinh", velto_asinh, velto_asinhf, true},
    {"atanh", velto_atanh, velto_atanhf, true}, {"cbrt", velto_cbrt, velto_cbrtf, false},
    {"log1p", velto_log1p, velto_log1pf, false}, {"expm1", velto_expm1, velto_expm1f, false},
    {"lgamma", velto_lgamma, velto_lgammaf, true},
};

::testing::AssertionResult rounds_like_double(const float_and_double& fn, float x)
{
    int error_d, error_f;
    const double d = call_watching_errno<double>([&] { return fn.d(x); }, error_d);
    const float f = call_watching_errno<float>([&] { return fn.f(x); }, error_f);
    const float rounded = static_cast<float>(d);
    const bool lost = fn.checked && d != 0 && rounded == 0;
    const bool out_of_float =
        fn.checked && (std::fabs(d) > FLT_MAX || lost || (std::fabs(d) < FLT_MIN && rounded != 0));
    const auto same = same_float(f, lost ? 0.0f : rounded);
    if (!same)
        return ::testing::AssertionFailure() << fn.name << "f(" << testing::PrintToString(x) << "): " << same.message();
    if (error_f != (out_of_float ? ERANGE : error_d))
        return ::testing::AssertionFailure() << fn.name << "f(" << testing::PrintToString(x) << "): errno "
                                             << errno_name(error_f);
    return ::testing::AssertionSuccess();
}

TEST(float_library, shorter_evaluations_round_like_the_double_algorithm)
{
    const float close_to_a_boundary[] = {0x1p-24f, 0x1.8p-21f, 0x1.068p-9f, 0x1.856p-1f, 0x1.0bcp+1f, 0x1.d4ep+5f,
                                         0x1.928p+8f, 0x1.bccp+9f, 0x1.bbp+12f, 0x1.d34p+27f, 0x1.a62p+30f,
                                         0x1.e1ce82p+3f, 0x1.0112ecp+8f, 0x1.00d328p+26f, 0x1.004f3ap+89f};
    int failures = 0;
    for (const auto& fn : float_evaluations) {
        for (float x : close_to_a_boundary) {
            for (float sign : {1.0f, -1.0f}) {
                const auto result = rounds_like_double(fn, sign * x);
                if (!result && ++failures <= 20)
                    ADD_FAILURE() << result.message();
            }
        }
        // Every 4099th bit pattern: all binades, both signs, NaNs and infinities included.
        for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 4099) {
            float x;
            const auto pattern = static_cast<std::uint32_t>(bits);
            std::memcpy(&x, &pattern, sizeof x);
            const auto result = rounds_like_double(fn, x);
            if (!result && ++failures <= 20)
                ADD_FAILURE() << result.message();
        }
    }
    EXPECT_EQ(failures, 0);
}

} // namespace
} // namespace math_test
