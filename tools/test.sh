#!/usr/bin/env bash
# Builds both architectures with their tests and runs both ctest suites under Wine (each includes the
# export audit of its architecture), then the extra checks in tools/checks/ (the installed package,
# the headers, the README's examples). Where this machine cannot run i686 programs, the i686 suite
# keeps only its native checks, the harnesses in tools/i386-harnesses/ run the 32-bit code under qemu
# instead, and one line says so; that alone does not fail the run.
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
    # A test that fails is run once more: under full load Wine has rarely ended a program early with
    # no output at all. A real fault fails both runs.
    (cd "$root/build/$arch" && ctest --output-on-failure -j "$jobs" --repeat until-pass:2) || status=1
done
checks=("$root"/tools/checks/*.sh)
# The 32-bit assembly and arithmetic on Linux harnesses under qemu stand in for the i686 suite only
# where that cannot run; where it runs, it tests the same code for real.
[ $i686_runs = yes ] || checks+=("$root"/tools/i386-harnesses/*.sh)
for check in "${checks[@]}"; do
    echo "== $(basename "$(dirname "$check")")/$(basename "$check")"
    bash "$check" || status=1
done
if [ $i686_runs = no ]; then
    echo "!!! THE i686 TEST SUITE DID NOT RUN: $why. Only its native checks and the 32-bit harnesses under qemu ran. !!!"
fi
exit $status
