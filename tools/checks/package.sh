#!/usr/bin/env bash
# Installs the x86_64 build into a temporary prefix, builds the consumer example against the installed
# package (release and debug configurations), and runs it under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$root/build/x86_64" --prefix "$work/prefix" >/dev/null
status=0
for config in Release Debug; do
    cmake -S "$root/examples/consumer" -B "$work/$config" -G Ninja -DCMAKE_BUILD_TYPE=$config \
          -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64.cmake" \
          -Dvelto_DIR="$work/prefix/lib/cmake/velto" >/dev/null
    cmake --build "$work/$config" >/dev/null
    cp "$work/prefix/bin/"*.dll "$work/$config/"
    if out=$("$root/tools/wine-run.sh" "$work/$config/velto_consumer.exe" | tr -d "\r") &&
       grep -q '^steady_clock: ok 1$' <<<"$out" && grep -q '^bzip2: 1.0.8' <<<"$out"; then
        echo "ok   consumer ($config)"
    else
        echo "FAIL consumer ($config):"
        echo "$out"
        status=1
    fi
done
exit $status
