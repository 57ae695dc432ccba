#!/usr/bin/env bash
# Joins the compiled C math objects into one object whose only global names are the functions the
# algorithms call, renamed velto_libm_<name>: the DLLs neither export them nor clash with the C
# run-time's functions of the same names, and every helper of the sources becomes local.
#   usage: join.sh <compiler> <objcopy> <i686|x86_64> <output> <objects...>
set -eu
cc=$1 objcopy=$2 arch=$3 out=$4
shift 4
prefix=""
[ "$arch" = i686 ] && prefix=_  # the C names of 32-bit COFF symbols
functions="exp log pow sin floor ceil fmod frexp ldexp expm1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for f in $functions; do
    echo "$prefix$f ${prefix}velto_libm_$f" >>"$work/names"
    echo "${prefix}velto_libm_$f" >>"$work/globals"
done
"$cc" -r -nostdlib -o "$work/joined.obj" "$@"
"$objcopy" --redefine-syms="$work/names" --keep-global-symbols="$work/globals" "$work/joined.obj" "$out"
