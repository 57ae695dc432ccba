#!/usr/bin/env bash
# Builds every library for both architectures, packages each as a zip (build/package/), and runs the
# demo of each architecture under Wine (i686 inside an emulated machine where this kernel refuses 32-bit
# programs; a line says so).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
for arch in i686 x86_64; do
    "$root/tools/configure.sh" $arch -DVELTO_TESTS=OFF
    "$root/tools/package.sh" $arch
done
for arch in x86_64 i686; do
    echo "== velto demo ($arch)"
    runner=""
    if [ $arch = i686 ] && ! why=$(bash "$root/tools/can-run-i686.sh"); then
        echo "!!! THE i686 DEMO RUNS IN AN EMULATED MACHINE: $why !!!"
        runner=$root/tools/guest/run.sh
    fi
    (cd "$root/build/$arch/bin" && $runner "$root/tools/wine-run.sh" ./velto_demo.exe)
done
