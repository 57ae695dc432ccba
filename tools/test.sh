#!/usr/bin/env bash
# Builds both architectures with their tests and runs both ctest suites under Wine (each includes the
# export audit of its architecture), then the extra checks in tools/checks/ (the 32-bit assembly on
# Linux harnesses under qemu, the installed package). Where this machine cannot run i686 programs, the
# i686 suite keeps only its native checks, and one line says so; that alone does not fail the run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/tools/setup.sh"
status=0
if why=$(bash "$root/tools/can-run-i686.sh"); then
    i686_runs=yes
else
    i686_runs=no
fi
for arch in x86_64 i686; do
    "$root/tools/configure.sh" $arch -DVELTO_TESTS=ON
    echo "== ctest ($arch)"
    (cd "$root/build/$arch" && ctest --output-on-failure -j "$jobs") || status=1
done
for check in "$root"/tools/checks/*.sh; do
    [ -e "$check" ] || continue
    echo "== $(basename "$check")"
    bash "$check" || status=1
done
if [ $i686_runs = no ]; then
    echo "!!! THE i686 TEST SUITE DID NOT RUN: $why. Only its native checks and the qemu harnesses ran. !!!"
fi
exit $status
