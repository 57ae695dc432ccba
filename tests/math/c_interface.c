/* The header as a C program sees it: the declarations compile as C and the exports link from C. */
#include <velto/math/c99.h>

#include <errno.h>

int c_interface_checks(void)
{
    int failures = 0;
    errno = 0;
    if (velto_tgamma(5.0) != 24.0 || velto_tgammaf(5.0f) != 24.0f || velto_tgammal(5.0L) != 24.0L)
        ++failures;
    if (velto_lround(-2.5) != -3L || velto_llroundf(2.5f) != 3LL)
        ++failures;
    if (velto_nexttowardf(1.0f, 2.0L) <= 1.0f)
        ++failures;
    /* The l functions with this compiler's 80-bit long double: rounded to the platform's format. */
    if (velto_lroundl(2.5L) != 3L || velto_truncl(-2.5L) != -2.0L)
        ++failures;
    /* A direction beyond double precision still decides nexttoward's step (the header's wrapper). */
    if (velto_nexttoward(1.0, 1.0L + 1.0L / 1099511627776.0L / 1048576.0L) <= 1.0)
        ++failures;
    if (errno != 0)
        ++failures;
    (void)velto_tgamma(-1.0);
    if (errno != EDOM)
        ++failures;
    /* A C caller on msvcrt shares the libraries' errno: the accessor gives its address. */
    if (velto_math_errno() != &errno)
        ++failures;
    *velto_math_errno() = 0;
    if (errno != 0)
        ++failures;
    (void)velto_acoshf(0.5f);
    if (*velto_math_errno() != EDOM)
        ++failures;
    return failures;
}
