#!/usr/bin/env bash
# Fetches Debian's musl 1.2.3 source package with apt into <dest>/musl-1.2.3 (nothing of it is
# committed): the math DLLs build their elementary functions from its portable C math. Adds a source
# entry to apt's configuration, mirroring the binary ones, when apt has none.
#   usage: fetch-musl.sh <dest>
set -eu
dest=$1
version=1.2.3
[ -f "$dest/musl-$version/src/math/exp.c" ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

if ! apt-get source --print-uris -qq musl >/dev/null 2>&1; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            $sudo tee /etc/apt/sources.list.d/velto-deb-src.sources >/dev/null
    else
        grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
            $sudo tee /etc/apt/sources.list.d/velto-deb-src.list >/dev/null
    fi
    $sudo apt-get update -qq
fi

mkdir -p "$dest"
work=$(mktemp -d "$dest/fetch.XXXXXX")
trap 'rm -rf "$work" "$work.log"' EXIT
if ! (cd "$work" && apt-get source -qq musl >/dev/null 2>"$work.log"); then
    cat "$work.log" >&2
    exit 1
fi
src=$(find "$work" -maxdepth 1 -type d -name "musl-$version" | head -n 1)
if [ -z "$src" ]; then
    echo "fetch-musl: apt did not provide musl $version" >&2
    exit 1
fi
rm -rf "$dest/musl-$version"
mv "$src" "$dest/musl-$version"
