#!/usr/bin/env bash
# Configures and builds one architecture: tools/configure.sh <x86_64|i686> [cmake options...]
# The build folder is build/<arch>.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
arch=$1
shift
cmake -S "$root" -B "$root/build/$arch" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" "$@" >/dev/null
cmake --build "$root/build/$arch"
