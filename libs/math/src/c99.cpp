// The double library, velto_math_c99.
#include "c99_functions.hpp"
#include "classification.hpp"
#include "fp_environment.hpp"

#include <velto/math/c99.h>

namespace {
using T = double;
using functions = velto::math::detail::c99<double>;
} // namespace
// A name passed here gets the velto_ prefix and no suffix, so acosh gives velto_acosh.
#define VELTO_MATH_NAME(name) velto_##name
#include "exports.inc"
