#!/usr/bin/env bash
# Compares the exports of every built velto_*.dll with its checked-in list in tools/exports/.
# A list holds one demangled C++ name or plain C name a line; a line may start with "i686: " or
# "x86_64: " when it holds for one architecture only; '#' starts a comment. Missing and unexpected
# exports both fail.
# With --all, every list must also have its DLL (a build of every library).
#   usage: export-audit.sh [--all] <bin-folder> <i686|x86_64>
set -u
all=0
if [ "${1:-}" = "--all" ]; then
    all=1
    shift
fi
bin=$1 arch=$2
root=$(cd "$(dirname "$0")/.." && pwd)
lists=$root/tools/exports
objdump=$arch-w64-mingw32-objdump
cxxfilt=$arch-w64-mingw32-c++filt
status=0 count=0
shopt -s nullglob
for dll in "$bin"/velto_*.dll; do
    name=$(basename "$dll" .dll)
    count=$((count + 1))
    list=$lists/$name.txt
    if [ ! -f "$list" ]; then
        echo "FAIL $name: no export list $list"
        status=1
        continue
    fi
    actual=$("$objdump" -p "$dll" |
        sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' |
        "$cxxfilt" --no-strip-underscore | LC_ALL=C sort -u)
    expected=$(sed -e 's/[[:space:]]*#.*$//' -e '/^[[:space:]]*$/d' "$list" |
        awk -v arch="$arch" '
            /^(i686|x86_64): / { split($0, p, ": "); if (p[1] != arch) next; sub(/^[a-z0-9_]+: /, "") }
            { print }' | LC_ALL=C sort -u)
    missing=$(LC_ALL=C comm -13 <(echo "$actual") <(echo "$expected"))
    extra=$(LC_ALL=C comm -23 <(echo "$actual") <(echo "$expected"))
    if [ -n "$missing" ] || [ -n "$extra" ]; then
        status=1
        echo "FAIL $name ($arch)"
        [ -n "$missing" ] && sed 's/^/  missing: /' <<<"$missing"
        [ -n "$extra" ] && sed 's/^/  unexpected: /' <<<"$extra"
    else
        echo "ok   $name ($arch): $(wc -l <<<"$actual") exports"
    fi
done
if [ "$all" -eq 1 ]; then
    for list in "$lists"/*.txt; do
        name=$(basename "$list" .txt)
        if [ ! -f "$bin/$name.dll" ]; then
            echo "FAIL $name: not built"
            status=1
        fi
    done
fi
if [ "$count" -eq 0 ]; then
    echo "no velto_*.dll in $bin"
    exit 1
fi
exit $status
