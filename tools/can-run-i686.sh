#!/usr/bin/env bash
# Exit 0 when this machine can run the i686 Windows programs: the kernel executes 32-bit code (probed
# with a tiny static -m32 program) and Debian's 32-bit Wine is installed. Otherwise prints why on
# stdout and exits 1. With --probe-only, only the kernel is asked.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'int main(void) { return 42; }\n' >"$work/probe.c"
if ! gcc -m32 -static -o "$work/probe" "$work/probe.c" 2>"$work/cc.log"; then
    echo "a 32-bit probe program could not be built (gcc -m32 -static): $(head -n1 "$work/cc.log")"
    exit 1
fi
"$work/probe" 2>/dev/null
rc=$?
if [ $rc -ne 42 ]; then
    echo "this machine's kernel refuses 32-bit programs (a static -m32 probe exited $rc)"
    exit 1
fi
[ "${1:-}" = --probe-only ] && exit 0
if [ ! -e /usr/lib/wine/wine ] || ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
    echo "Debian's 32-bit Wine (wine32:i386) is not installed"
    exit 1
fi
exit 0
