#!/usr/bin/env bash
# Fetches a Debian source package with apt into <dest>/<package>-<version> (nothing of it is committed)
# and checks that <file>, a path inside it, is there. Does nothing if <file> is already in place.
#   usage: fetch-debian-source.sh <package> <version> <file> <dest>
#   e.g.   fetch-debian-source.sh musl 1.2.3 src/math/exp.c build/_sources
set -eu
package=$1 version=$2 file=$3 dest=$4
[ -f "$dest/$package-$version/$file" ] && exit 0
# Build folders of both architectures share the fetched sources; one fetch at a time.
mkdir -p "$dest"
exec 8>"$dest/.fetch.lock"
flock 8
[ -f "$dest/$package-$version/$file" ] && exit 0
bash "$(dirname "$0")/apt-deb-src.sh" "$package"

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
