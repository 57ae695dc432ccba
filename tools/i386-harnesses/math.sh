#!/usr/bin/env bash
# The math libraries as 32-bit x86 code with SSE2, as the i686 DLLs compile them, elementary functions
# (musl's C math) included, for machines that cannot run 32-bit Windows code: tests/math/i386/harness.cpp
# is built as a 32-bit Linux program with the DLLs' floating-point options and run under
# qemu-i386-static. It checks that no result depends on the x87 control word in 32-bit code as well.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$root/tools/fetch-debian-source.sh" musl 1.2.3 src/math/exp.c "$root/build/_sources"
musl=$root/build/_sources/musl-1.2.3
# -msseregparm: floating arguments and results in SSE registers. qemu rounds x87 loads and stores to the
# precision the control word sets, which processors do not (only arithmetic and square roots follow
# it), so the i386 convention of returning through st(0) would make qemu differ where the i686 DLLs
# do not.
options="-m32 -fno-pie -O2 -msse2 -mfpmath=sse -msseregparm -ffp-contract=off -mlong-double-64"
objects=()
for file in exp exp_data log log_data pow pow_data sin __sin __cos __rem_pio2 __rem_pio2_large log1p expm1 \
            floor ceil fmod frexp ldexp scalbn __math_oflow __math_uflow __math_xflow \
            __math_invalid __math_divzero; do
    # glibc's features.h, endian.h and stdint.h serve here; its math.h would clash with the sources'
    # internal names, so a small one of ours stands in (tests/math/i386/libm).
    gcc $options -std=c99 -ffreestanding -fexcess-precision=standard -frounding-math -w \
        -I"$root/tests/math/i386/libm" -include "$root/libs/math/libm/features.h" \
        -I"$musl/arch/generic" -I"$musl/src/internal" \
        -c "$musl/src/math/$file.c" -o "$work/$file.o"
    objects+=("$work/$file.o")
done
bash "$root/libs/math/libm/join.sh" gcc objcopy elf "$work/libm.o" -m32 "${objects[@]}"
g++ $options -std=c++17 -Wall -Wextra -Werror -I"$root" "$root/tests/math/i386/harness.cpp" "$work/libm.o" -no-pie \
    -o "$work/math_harness"
qemu-i386-static "$work/math_harness"
