// The float library, velto_math_c99f.
#include "c99_functions.hpp"
#include "classification.hpp"
#include "fp_environment.hpp"

#include <velto/math/c99.h>

namespace {
using T = float;
using functions = velto::math::detail::c99<float>;
} // namespace
// Float names take an f suffix, so acosh gives velto_acoshf, apart from the double library's
// velto_acosh.
#define VELTO_MATH_NAME(name) velto_##name##f
#include "exports.inc"
