#!/usr/bin/env bash
# Fails if a linked math DLL holds an x87 instruction that computes a rounded result, wherever it came
# from: our code, the C math built in, or the C run-time and compiler support code the linker added.
# Such an instruction would round to the precision of the caller's x87 control word. Loads, stores,
# exchanges, compares, integer conversions and control-word accesses are allowed: i686 return values
# pass through the x87 unit without arithmetic. Nor may a DLL import a math function from another
# module, whose code this scan cannot see.
#   usage: check_no_x87_arithmetic.sh <i686|x86_64> <folder of the DLLs> <target>...
set -u
arch=$1 folder=$2
shift 2
objdump=$arch-w64-mingw32-objdump
arithmetic='^f(i?(add|sub|subr|mul|div|divr)p?|sqrt|prem1?|rndint|scale|xtract|sin|cos|sincos|ptan|patan|2xm1|yl2x|yl2xp1)$'
status=0
for target in "$@"; do
    dll=$folder/$target.dll
    if [ ! -f "$dll" ]; then
        echo "FAIL $target: no $dll"
        status=1
        continue
    fi
    found=$("$objdump" -d -M intel --no-show-raw-insn "$dll" |
        awk -v re="$arithmetic" '
            /^[0-9a-f]+ <.*>:$/ { fn = substr($2, 1, length($2) - 1) }
            /^ +[0-9a-f]+:\t/ { split($0, p, "\t"); split(p[2], w, " "); if (w[1] ~ re) print fn ": " p[2] }')
    imported=$("$objdump" -p "$dll" | awk '/^\tDLL Name:/ { in_dll = 1; next } in_dll && NF >= 3 { print $3 }' |
        grep -E '^_?(exp|exp2|expm1|log|log2|log10|log1p|pow|sin|cos|tan|sqrt|floor|ceil|fmod|frexp|ldexp|scalbn|trunc|round)[fl]?$' || true)
    if [ -n "$imported" ]; then
        echo "FAIL $target: imports math functions:" $imported
        status=1
    elif [ -n "$found" ]; then
        echo "FAIL $target: x87 arithmetic"
        sed 's/^/  /' <<<"$found" | head -40
        status=1
    else
        echo "ok   $target"
    fi
done
exit $status
