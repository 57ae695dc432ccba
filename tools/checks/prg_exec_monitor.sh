#!/usr/bin/env bash
# The 32-bit structured-exception guard of the execution monitor: this machine cannot run 32-bit
# Windows code, so the same assembly source is built into a 32-bit Linux harness
# (tests/prg_exec_monitor/i386/) that gives %fs a fake thread information block and a fake
# RtlUnwind, and run under qemu-i386-static.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
src=$root/libs/prg_exec_monitor/src/windows
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -m32 -O2 -g -fno-omit-frame-pointer -fno-pie -no-pie -Wall -Wextra -Werror -Wl,-z,noexecstack \
    -I"$root" \
    -I"$src" "$root/tests/prg_exec_monitor/i386/seh_guard_harness.c" "$src/seh_guard_i386.S" \
    -o "$work/seh_guard_harness"
qemu-i386-static "$work/seh_guard_harness"
