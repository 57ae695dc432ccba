#!/usr/bin/env bash
# Fails if the object code of the math DLLs holds an x87 instruction that computes a rounded result.
# Loads, stores, exchanges, compares and integer conversions of the x87 unit are allowed: long double
# arguments and i686 return values pass through it without arithmetic.
#   usage: check_no_x87_arithmetic.sh <i686|x86_64> <CMakeFiles folder> <target>...
set -u
arch=$1 objects=$2
shift 2
objdump=$arch-w64-mingw32-objdump
arithmetic='^f(i?(add|sub|subr|mul|div|divr)p?|sqrt|prem1?|rndint|scale|xtract|sin|cos|sincos|ptan|patan|2xm1|yl2x|yl2xp1)$'
status=0
for target in "$@"; do
    files=("$objects/$target.dir"/src/*.obj)
    if [ ! -e "${files[0]}" ]; then
        echo "FAIL $target: no object files in $objects/$target.dir/src"
        status=1
        continue
    fi
    found=$("$objdump" -d -M intel --no-show-raw-insn "${files[@]}" |
        awk -v re="$arithmetic" '
            /^[0-9a-f]+ <.*>:$/ { fn = substr($2, 1, length($2) - 1) }
            /^ +[0-9a-f]+:\t/ { split($0, p, "\t"); split(p[2], w, " "); if (w[1] ~ re) print fn ": " p[2] }')
    if [ -n "$found" ]; then
        echo "FAIL $target: x87 arithmetic"
        sed 's/^/  /' <<<"$found" | head -40
        status=1
    else
        echo "ok   $target"
    fi
done
exit $status
