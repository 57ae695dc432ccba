#!/usr/bin/env bash
# Installs one architecture's build into build/package/velto-<version>-<arch>/ and zips that tree.
#   usage: package.sh <x86_64|i686>
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
arch=$1
version=$(sed -n 's/^project(velto VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=velto-$version-$arch
out=$root/build/package
rm -rf "$out/$name" "$out/$name.zip"
mkdir -p "$out"
cmake --install "$root/build/$arch" --prefix "$out/$name" >/dev/null
(cd "$out" && zip -qr "$name.zip" "$name")
echo "packaged $out/$name.zip"
