#!/usr/bin/env bash
# The installed headers and the README's examples, for both architectures: every header compiles on
# its own without warnings and defines nothing that two files including it would both define
# (headers.py), and every ```cpp block of README.md compiles (readme_snippets.py). Installs
# build/<arch>, or $VELTO_BUILD_ROOT/<arch>.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
builds=${VELTO_BUILD_ROOT:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for arch in x86_64 i686; do
    if [ ! -f "$builds/$arch/cmake_install.cmake" ]; then
        echo "FAIL $arch: no build in $builds/$arch"
        status=1
        continue
    fi
    if ! cmake --install "$builds/$arch" --prefix "$work/$arch" >"$work/log" 2>&1; then
        echo "FAIL $arch: install"
        cat "$work/log"
        status=1
        continue
    fi
    python3 "$root/tools/checks/headers.py" "$arch" "$work/$arch" || status=1
    python3 "$root/tools/checks/readme_snippets.py" "$arch" "$work/$arch" "$root/README.md" || status=1
done
exit $status
