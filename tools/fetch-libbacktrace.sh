#!/usr/bin/env bash
# Fetches the libbacktrace sources (and the few GCC headers they include) from Debian's gcc-12
# source package with apt into <dest>/libbacktrace (nothing of it is committed). Only the files
# needed are unpacked; the 87 MB download is deleted afterwards.
#   usage: fetch-libbacktrace.sh <dest>
set -eu
dest=$1
out=$dest/libbacktrace
[ -f "$out/libbacktrace/pecoff.c" ] && [ -f "$out/include/dwarf2.def" ] && exit 0
# Build folders of both architectures share the fetched sources; one fetch at a time.
mkdir -p "$dest"
exec 8>"$dest/.fetch.lock"
flock 8
[ -f "$out/libbacktrace/pecoff.c" ] && [ -f "$out/include/dwarf2.def" ] && exit 0
bash "$(dirname "$0")/apt-deb-src.sh" gcc-12

work=$(mktemp -d "$dest/fetch.XXXXXX")
trap 'rm -rf "$work" "$work.log"' EXIT
if ! (cd "$work" && apt-get source --download-only -qq gcc-12 >/dev/null 2>"$work.log"); then
    cat "$work.log" >&2
    exit 1
fi
orig=$(find "$work" -maxdepth 1 -name 'gcc-12_*.orig.tar.*' | head -n 1)
if [ -z "$orig" ]; then
    echo "fetch-libbacktrace: apt did not provide the gcc-12 sources" >&2
    exit 1
fi
# Debian's original tarball holds GCC's own as a nested tarball.
inner=$(tar tf "$orig" | grep -E '/gcc-[0-9.]+-dfsg\.tar\.xz$' | head -n 1)
tar xf "$orig" -C "$work" "$inner"
top=$(basename "$inner" -dfsg.tar.xz)
tar xJf "$work/$inner" -C "$work" --wildcards "$top/libbacktrace/*.[ch]" "$top/libbacktrace/*.in" \
    "$top/libbacktrace/README" \
    "$top/include/dwarf2.h" "$top/include/dwarf2.def" "$top/include/filenames.h" \
    "$top/include/hashtab.h" "$top/include/ansidecl.h"
rm -rf "$out"
mv "$work/$top" "$out"
