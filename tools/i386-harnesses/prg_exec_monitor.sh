#!/usr/bin/env bash
# The 32-bit parts of the execution monitor, for machines that cannot run 32-bit Windows code: the same
# sources are built into 32-bit Linux harnesses (tests/prg_exec_monitor/i386/) and run under
# qemu-i386-static: the structured-exception guard's assembly (libs/common, shared with the
# coroutines), with %fs pointing at a fake thread
# information block and a fake RtlUnwind; the floating-point switches, with stand-ins for the
# run-time's control-word functions.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
src=$root/libs/common/src/windows
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -m32 -O2 -g -fno-omit-frame-pointer -fno-pie -no-pie -Wall -Wextra -Werror -Wl,-z,noexecstack \
    -I"$root" \
    -I"$src" "$root/tests/prg_exec_monitor/i386/seh_guard_harness.c" "$src/seh_guard_i386.S" \
    -o "$work/seh_guard_harness"
qemu-i386-static "$work/seh_guard_harness"

# The 32-bit floating-point switches, with stand-ins for the run-time's control-word functions.
g++ -m32 -msse2 -O2 -g -fno-pie -no-pie -std=c++17 -Wall -Wextra -Werror '-D__declspec(x)=' \
    -I"$root" "$root/tests/prg_exec_monitor/i386/fpe_harness.cpp" -o "$work/fpe_harness"
qemu-i386-static "$work/fpe_harness"
