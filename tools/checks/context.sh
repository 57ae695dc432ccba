#!/usr/bin/env bash
# The 32-bit switch routines of the context library: this machine cannot run 32-bit Windows code, so
# the same assembly source is built into a 32-bit Linux harness (tests/context/i386/) that gives %fs a
# fake thread information block, and run under qemu-i386-static.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
src=$root/libs/context/src/windows
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -m32 -O2 -g -fno-pie -no-pie -freg-struct-return -Wall -Wextra -Werror -Wl,-z,noexecstack \
    -I"$root" \
    "$root/tests/context/i386/fcontext_harness.c" \
    "$src/make_fcontext_i386.S" "$src/jump_fcontext_i386.S" "$src/ontop_fcontext_i386.S" \
    -o "$work/fcontext_harness"
qemu-i386-static "$work/fcontext_harness"
