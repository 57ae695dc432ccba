#!/usr/bin/env bash
# The 32-bit assembly of the context library, for machines that cannot run 32-bit Windows code: the
# same sources are built into 32-bit Linux harnesses (tests/context/i386/) that give %fs a fake thread
# information block, and run under qemu-i386-static. (The coroutines' structured-exception guard is
# the monitor's, checked by prg_exec_monitor.sh.)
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

# An exception leaving a context function: std::terminate, through the same unwinding model.
g++ -m32 -O2 -g -fno-pie -no-pie -freg-struct-return -std=c++17 -Wall -Wextra -Werror -Wl,-z,noexecstack \
    -I"$root" "$root/tests/context/i386/terminate_harness.cpp" "$src/make_fcontext_i386.S" "$src/jump_fcontext_i386.S" \
    -o "$work/terminate_harness"
qemu-i386-static "$work/terminate_harness"
