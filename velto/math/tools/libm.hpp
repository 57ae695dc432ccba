// The elementary functions the algorithms call. Each math DLL carries its own copy of musl's portable
// C math under private names (libs/math/libm/join.sh), computed in SSE2 arithmetic: the results do
// not depend on the caller's x87 control word, and no errno is ever set by them. log1p, the log of
// the inverse hyperbolic functions and expm1 of a float are the libraries' own (log.hpp,
// expm1_float.hpp): inline, without a division, and faster than these.
#ifndef VELTO_MATH_TOOLS_LIBM_HPP
#define VELTO_MATH_TOOLS_LIBM_HPP

extern "C" {
double velto_libm_exp(double);
double velto_libm_log(double);
double velto_libm_pow(double, double);
double velto_libm_sin(double);
double velto_libm_floor(double);
double velto_libm_ceil(double);
double velto_libm_fmod(double, double);
double velto_libm_frexp(double, int*);
double velto_libm_ldexp(double, int);
double velto_libm_expm1(double);
}

namespace velto::math::libm {

inline double exp(double x) noexcept { return velto_libm_exp(x); }
inline double log(double x) noexcept { return velto_libm_log(x); }
inline double pow(double x, double y) noexcept { return velto_libm_pow(x, y); }
inline double sin(double x) noexcept { return velto_libm_sin(x); }
inline double floor(double x) noexcept { return velto_libm_floor(x); }
inline double ceil(double x) noexcept { return velto_libm_ceil(x); }
inline double fmod(double x, double y) noexcept { return velto_libm_fmod(x, y); }
inline double frexp(double x, int* e) noexcept { return velto_libm_frexp(x, e); }
inline double ldexp(double x, int e) noexcept { return velto_libm_ldexp(x, e); }
inline double expm1(double x) noexcept { return velto_libm_expm1(x); }

} // namespace velto::math::libm

#endif // VELTO_MATH_TOOLS_LIBM_HPP
