#!/usr/bin/env bash
# Builds both architectures with their tests and runs both ctest suites under Wine (each includes the
# export audit of its architecture), then the extra checks in tools/checks/ (the installed package,
# the headers, the README's examples). Where this machine's kernel refuses 32-bit programs, the i686
# suite runs inside an emulated x86-64 machine (tools/guest/run.sh), and a line says so.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/tools/setup.sh"
status=0
if why=$(bash "$root/tools/can-run-i686.sh"); then
    i686_in=""
else
    i686_in="$root/tools/guest/run.sh"
    notice="!!! THE i686 SUITE RUNS IN AN EMULATED MACHINE: $why, so QEMU's software emulation of an x86-64 PC with Debian's kernel runs it: slower, and the tests that need what the emulation lacks say so and skip !!!"
    echo "$notice"
fi
for arch in x86_64 i686; do
    runner=""
    options=(-DVELTO_TESTS=ON)
    if [ $arch = i686 ] && [ -n "$i686_in" ]; then
        runner=$i686_in
        options+=(-DVELTO_IN_GUEST=ON)
    fi
    "$root/tools/configure.sh" $arch "${options[@]}"
    echo "== ctest ($arch)"
    # The test programs list their tests all at once, one per core, before ctest would ask them in turn.
    # A test that fails is run once more: under full load Wine has rarely ended a program early with no
    # output at all. A real fault fails both runs.
    (cd "$root/build/$arch" &&
        $runner bash -c "'$root/tools/discover-tests.sh' . && ctest --output-on-failure -j $jobs --repeat until-pass:2") ||
        status=1
done
for check in "$root"/tools/checks/*.sh; do
    echo "== checks/$(basename "$check")"
    bash "$check" || status=1
done
[ -z "$i686_in" ] || echo "$notice"
exit $status
