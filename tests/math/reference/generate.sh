#!/usr/bin/env bash
# Regenerates ../reference_values.inc and the tables of the libraries' own logarithm and exponential
# (velto/math/tools/log_table.hpp, exp_table.hpp) with MPFR (Debian: libmpfr-dev). Not part of the
# build: the generated files are committed, so neither the tests nor the libraries need MPFR.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tools=$here/../../../velto/math/tools
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -O2 -std=c++17 "$here/make_reference.cpp" -lmpfr -lgmp -o "$tmp/make_reference"
"$tmp/make_reference" > "$here/../reference_values.inc"
g++ -O2 -std=c++17 "$here/make_tables.cpp" -lmpfr -lgmp -o "$tmp/make_tables"
"$tmp/make_tables" log > "$tools/log_table.hpp"
"$tmp/make_tables" exp > "$tools/exp_table.hpp"
