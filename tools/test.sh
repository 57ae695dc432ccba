#!/usr/bin/env bash
# Builds both architectures with their tests and runs both ctest suites under Wine (each includes the
# export audit of its architecture), then the extra checks in tools/checks/ (the installed package,
# the headers, the README's examples). Where this machine's kernel refuses 32-bit programs, the i686
# suite runs inside an emulated x86-64 machine (tools/guest/run.sh), and a line says so;
# VELTO_FORCE_GUEST=1 runs it there anyway (with VELTO_GUEST_ACCEL=tcg, in software emulation).
# At the end it names every test that failed its first run and passed its second.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/tools/setup.sh"
status=0
reruns=""
if [ "${VELTO_FORCE_GUEST:-}" = 1 ]; then
    why="VELTO_FORCE_GUEST=1 asks for it"
elif why=$(bash "$root/tools/can-run-i686.sh"); then
    why=""
fi
i686_in=""
if [ -n "$why" ]; then
    i686_in="$root/tools/guest/run.sh"
    # Probed once, for the line below and every start of the machine.
    VELTO_GUEST_ACCEL=$(bash "$root/tools/guest/accel.sh")
    export VELTO_GUEST_ACCEL
    if [ "$VELTO_GUEST_ACCEL" = kvm ]; then
        notice="!!! THE i686 SUITE RUNS IN A VIRTUAL MACHINE: $why, so an x86-64 PC with Debian's kernel runs it (QEMU with KVM) !!!"
    else
        notice="!!! THE i686 SUITE RUNS IN AN EMULATED MACHINE: $why, so QEMU's software emulation of an x86-64 PC with Debian's kernel runs it: slower, and the tests that need what the emulation lacks say so and skip !!!"
    fi
    echo "$notice"
fi
for arch in x86_64 i686; do
    runner=""
    options=(-DVELTO_TESTS=ON -DVELTO_IN_GUEST=OFF)
    if [ $arch = i686 ] && [ -n "$i686_in" ]; then
        runner=$i686_in
        options=(-DVELTO_TESTS=ON -DVELTO_IN_GUEST=ON)
    fi
    "$root/tools/configure.sh" $arch "${options[@]}"
    echo "== ctest ($arch)"
    rm -f "$root/build/$arch/Testing/Temporary/LastTest.log"
    (cd "$root/build/$arch" && $runner bash "$root/tools/run-suite.sh" . "$jobs") || status=1
    while IFS= read -r test; do
        reruns+="    $arch: $test"$'\n'
    done < <(bash "$root/tools/reruns.sh" "$root/build/$arch")
done
for check in "$root"/tools/checks/*.sh; do
    echo "== checks/$(basename "$check")"
    bash "$check" || status=1
done
[ -z "$i686_in" ] || echo "$notice"
# A test that passes only on its second run is still a fault to find.
if [ -n "$reruns" ]; then
    echo "!!! THESE TESTS FAILED THEIR FIRST RUN AND PASSED THEIR SECOND (flaky: a fault to find) !!!"
    printf '%s' "$reruns"
else
    echo "== no test needed a second run"
fi
exit $status
