#!/usr/bin/env bash
# Writes the module-definition file of velto_bzip2: the names of the source's own libbz2.def, each as
# the compiled objects define it. On i686 the functions are stdcall (NAME@bytes); the decorated
# names give the import library the symbols callers reference, and --kill-at exports them plain.
#   usage: bzip2-def.sh <nm> <libbz2.def> <output> <objects...>
set -eu
nm=$1 def=$2 out=$3
shift 3
symbols=$("$nm" -g --defined-only "$@" | awk '{ print $3 }')
{
    echo "EXPORTS"
    for name in $(sed -n 's/^[[:space:]]\{1,\}\(BZ2_[A-Za-z0-9_]*\).*/\1/p' "$def"); do
        decorated=$(grep -E "^_?$name(@[0-9]+)?$" <<<"$symbols" | head -n 1 | sed 's/^_//')
        if [ -z "$decorated" ]; then
            echo "bzip2-def: $name is not defined by the objects" >&2
            exit 1
        fi
        echo "  $decorated"
    done
} >"$out"
