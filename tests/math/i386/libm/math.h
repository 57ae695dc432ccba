/* What the C math sources need of <math.h>, for the 32-bit Linux harness: glibc's own declares some of
   the sources' internal names with other types. */
#ifndef VELTO_MATH_HARNESS_MATH_H
#define VELTO_MATH_HARNESS_MATH_H
typedef float float_t;
typedef double double_t;
#define INFINITY __builtin_inff()
#define NAN __builtin_nanf("")
#define HUGE_VAL __builtin_huge_val()
#define isnan(x) __builtin_isnan(x)
#define isinf(x) __builtin_isinf(x)
#define isfinite(x) __builtin_isfinite(x)
#define signbit(x) __builtin_signbit(x)
double scalbn(double, int);
double floor(double);
#endif
