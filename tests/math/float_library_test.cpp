// The float library's special functions evaluate the double algorithms on the widened argument and
// check the result on its way to float: the same value as the double library's, rounded once, with
// ERANGE where float cannot hold it.
#include "libraries.hpp"
#include "samples.hpp"

#include <cfloat>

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

} // namespace
} // namespace math_test
