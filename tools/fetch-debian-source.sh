#!/usr/bin/env bash
# Fetches a Debian source package with apt into <dest>/<package>-<version> (nothing of it is committed)
# and checks that <file>, a path inside it, is there. Adds a source entry to apt's configuration,
# mirroring the binary ones, when apt has none. Does nothing if <file> is already in place.
#   usage: fetch-debian-source.sh <package> <version> <file> <dest>
#   e.g.   fetch-debian-source.sh musl 1.2.3 src/math/exp.c build/_sources
set -eu
package=$1 version=$2 file=$3 dest=$4
[ -f "$dest/$package-$version/$file" ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

if ! apt-get source --print-uris -qq "$package" >/dev/null 2>&1; then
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
if ! (cd "$work" && apt-get source -qq "$package" >/dev/null 2>"$work.log"); then
    cat "$work.log" >&2
    exit 1
fi
src=$work/$package-$version
if [ ! -f "$src/$file" ]; then
    echo "fetch-debian-source: apt did not provide $package $version with $file" >&2
    exit 1
fi
rm -rf "${dest:?}/$package-$version"
mv "$src" "$dest/$package-$version"
