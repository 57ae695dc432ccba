#!/usr/bin/env bash
# Regenerates ../reference_values.inc with MPFR (Debian: libmpfr-dev). Not part of the build: the
# generated values are committed, so the tests need no MPFR.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -O2 -std=c++17 "$here/make_reference.cpp" -lmpfr -lgmp -o "$tmp/make_reference"
"$tmp/make_reference" > "$here/../reference_values.inc"
