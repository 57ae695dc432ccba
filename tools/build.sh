#!/usr/bin/env bash
# Builds every library for both architectures, packages each as a zip (build/package/), and runs the
# demo (x86_64) under Wine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
"$root/tools/configure.sh" i686 -DVELTO_TESTS=OFF
"$root/tools/configure.sh" x86_64 -DVELTO_TESTS=OFF
"$root/tools/package.sh" i686
"$root/tools/package.sh" x86_64
cd "$root/build/x86_64/bin"
"$root/tools/wine-run.sh" ./velto_demo.exe
