#!/usr/bin/env bash
# Fetches Debian's bzip2 1.0.8 source package with apt into <dest>/bzip2-1.0.8 (nothing of it is
# committed). Adds a source entry to apt's configuration, mirroring the binary ones, when apt has none.
#   usage: fetch-bzip2.sh <dest>
set -eu
dest=$1
version=1.0.8
[ -f "$dest/bzip2-$version/bzlib.h" ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

if ! apt-get source --print-uris -qq bzip2 >/dev/null 2>&1; then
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
if ! (cd "$work" && apt-get source -qq bzip2 >/dev/null 2>"$work.log"); then
    cat "$work.log" >&2
    exit 1
fi
src=$(find "$work" -maxdepth 1 -type d -name "bzip2-$version" | head -n 1)
if [ -z "$src" ]; then
    echo "fetch-bzip2: apt did not provide bzip2 $version" >&2
    exit 1
fi
rm -rf "$dest/bzip2-$version"
mv "$src" "$dest/bzip2-$version"
