// The long double library, velto_math_c99l. long double is the platform's binary64 format here
// (-mlong-double-64), so the double library's algorithms serve it unchanged: every argument and
// result converts exactly, and the results equal the double library's bit for bit.
#include "c99_functions.hpp"
#include "classification.hpp"
#include "fp_environment.hpp"

#include <velto/math/c99.h>

namespace {
using T = long double;
using functions = velto::math::detail::c99<double>;
} // namespace
#define VELTO_MATH_NAME(name) velto_##name##l
#include "exports.inc"
