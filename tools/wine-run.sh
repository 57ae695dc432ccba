#!/usr/bin/env bash
# Runs one Windows program (x86_64 or i686) under Wine: a project-local prefix (made on first use), no
# display, no Mono/Gecko prompts, silent Wine logging except missing DLLs. The program's exit code
# passes through. Both kinds of program run in the one 64-bit prefix.
# Every process this script starts costs a quarter of a second under emulation (tools/guest/), so it
# starts few: builtins where they do, and the Wine server only when the prefix is made.
set -u
here=${0%/*}
[ "$here" != "$0" ] || here=.
root=$(cd "$here/.." && pwd)
export WINEPREFIX=${VELTO_WINEPREFIX:-$root/.wine}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all,err+module}
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=/usr/lib/wine/wineserver

# A prefix made without the 32-bit Wine cannot start i686 programs, so the prefix records the Wine
# set-up it was made with and is made anew when that changed. It is made under a lock, so parallel
# tests do not race; the children must not inherit the lock's descriptor, or the server would hold
# the lock for its whole life. Once it is made, Wine starts its server itself when none runs.
setup="wine64"
[ -e /usr/lib/wine/wineserver32 ] && setup="wine64+wine32"
booted=""
read -r booted 2>/dev/null <"$WINEPREFIX/.velto-booted"
if [ "$booted" != "$setup" ]; then
    mkdir -p "${WINEPREFIX%/*}"
    exec 9>"$WINEPREFIX.lock"
    flock 9
    read -r booted 2>/dev/null <"$WINEPREFIX/.velto-booted"
    if [ "$booted" != "$setup" ]; then
        "$server" -k </dev/null >/dev/null 2>&1 9>&-
        rm -rf "$WINEPREFIX"
        "$server" -p30 </dev/null >/dev/null 2>&1 9>&-
        "$wine" wineboot -i </dev/null >/dev/null 2>&1 9>&-
        echo "$setup" >"$WINEPREFIX/.velto-booted"
    fi
    flock -u 9
    exec 9>&-
fi

# The 64-bit loader would start an i686 program only to hand it to the 32-bit one; starting that one
# directly saves a second Wine start-up. The PE header's machine field (at e_lfanew + 4) tells the
# two kinds apart; its offset lies in the first 512 bytes of every program we build.
if [ -x /usr/lib/wine/wine ] && [ -f "${1:-}" ]; then
    head=($(od -An -tu1 -v -N512 "$1" 2>/dev/null))
    pe=$(( ${head[60]:-0} + 256 * ${head[61]:-0} ))
    if [ $pe -gt 0 ] && [ $((pe + 5)) -lt ${#head[@]} ] && [ "${head[pe + 4]}.${head[pe + 5]}" = 76.1 ]; then
        wine=/usr/lib/wine/wine
    fi
fi

# Wine's background services inherit descriptor 2; a pipe there keeps ctest waiting for them, so the
# program's stderr goes to a file that is copied out afterwards.
err=$(mktemp)
trap 'rm -f "$err"' EXIT
"$wine" "$@" 2>"$err"
rc=$?
[ -s "$err" ] && cat "$err" >&2
exit $rc
