#!/usr/bin/env bash
# The math libraries' own arithmetic as 32-bit x86 code with SSE2, as the i686 DLLs compile it: this
# machine cannot run 32-bit Windows code, so tests/math/i386/harness.cpp is built as a 32-bit Linux
# program with the same floating-point options and run under qemu-i386-static.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -m32 -std=c++17 -O2 -msse2 -mfpmath=sse -ffp-contract=off -Wall -Wextra -Werror -I"$root" \
    "$root/tests/math/i386/harness.cpp" -o "$work/math_harness"
qemu-i386-static "$work/math_harness"
