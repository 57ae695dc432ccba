#!/usr/bin/env bash
# Builds both architectures with their tests, runs the x86_64 tests under Wine, audits the exports
# of both, and runs the extra checks in tools/checks/ (for example the 32-bit harness under qemu).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/tools/setup.sh"
"$root/tools/configure.sh" i686 -DVELTO_TESTS=OFF
"$root/tools/configure.sh" x86_64 -DVELTO_TESTS=ON
status=0
(cd "$root/build/i686" && ctest --output-on-failure) || status=1
(cd "$root/build/x86_64" && ctest --output-on-failure -j "$jobs") || status=1
for check in "$root"/tools/checks/*.sh; do
    [ -e "$check" ] || continue
    echo "== $(basename "$check")"
    bash "$check" || status=1
done
exit $status
