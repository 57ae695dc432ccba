#!/usr/bin/env bash
# Fails for each DLL that imports anything but Windows system DLLs (the GCC runtime DLLs above all).
#   usage: system_imports.sh <i686|x86_64> <bin-folder> <dll-name>...
set -u
arch=$1 bin=$2
shift 2
status=0
for name in "$@"; do
    dll=$bin/$name.dll
    if [ ! -f "$dll" ]; then
        echo "FAIL $name: $dll is missing"
        status=1
        continue
    fi
    imports=$("$arch-w64-mingw32-objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p')
    others=$(grep -viE '^(kernel32|msvcrt|ntdll|advapi32|user32)\.dll$|^api-ms-win-' <<<"$imports")
    if [ -z "$imports" ]; then
        echo "FAIL $name: no import table read"
        status=1
    elif [ -n "$others" ]; then
        echo "FAIL $name imports $(echo $others): only system DLLs may be loaded"
        status=1
    else
        echo "ok   $name imports only $(echo $imports)"
    fi
done
exit $status
