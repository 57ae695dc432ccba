/* A plain C99 program on velto's C libraries. velto_math_c99.dll and velto_bzip2.dll load only
   system DLLs, so the program runs from a folder holding itself and those two, whichever compiler
   and C run-time built it. Built with CMake (CMakeLists.txt here), or with mingw-w64's GCC and the
   package's pkg-config files, for example:
     x86_64-w64-mingw32-gcc -std=c99 -o c99_example.exe main.c \
         $(PKG_CONFIG_LIBDIR=<prefix>/lib/pkgconfig pkg-config --cflags --libs velto-math velto-bzip2)
   The math functions set msvcrt.dll's errno; velto_math_errno() reaches it from any run-time. A
   program on msvcrt sees the same value in its own errno, one on the UCRT sees its errno untouched. */
#include <velto/math/c99.h>

#include <bzlib.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

int main(void)
{
    static char text[] = "velto: C99 math and bzip2 from any toolchain, any C run-time.";
    char packed[256], unpacked[256];
    unsigned packed_length = sizeof packed, unpacked_length = sizeof unpacked;
    int failures = 0, round_trip;
    double r;

    errno = 0;
    *velto_math_errno() = 0;
    r = velto_acosh(0.5);
    printf("velto_acosh(0.5): %s\n", r != r ? "nan" : "a number");
    printf("velto_math_errno: %d (EDOM is %d)\n", *velto_math_errno(), EDOM);
    printf("own errno: %d\n", errno);
    if (r == r || *velto_math_errno() != EDOM)
        ++failures;
    *velto_math_errno() = 0;
    printf("velto_tgamma(5): %g, velto_math_errno: %d\n", velto_tgamma(5.0), *velto_math_errno());

    round_trip = BZ2_bzBuffToBuffCompress(packed, &packed_length, text, sizeof text, 9, 0, 0) == BZ_OK &&
                 BZ2_bzBuffToBuffDecompress(unpacked, &unpacked_length, packed, packed_length, 0, 0) == BZ_OK &&
                 unpacked_length == sizeof text && memcmp(unpacked, text, sizeof text) == 0;
    if (!round_trip)
        ++failures;
    printf("bzip2 %s: %u bytes, %u packed, round trip %s\n", BZ2_bzlibVersion(), (unsigned)sizeof text,
           packed_length, round_trip ? "ok" : "FAILED");
    return failures;
}
