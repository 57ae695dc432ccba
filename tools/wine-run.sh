#!/usr/bin/env bash
# Runs one Windows program (x86_64 or i686) under Wine: a project-local prefix (made on first use), no
# display, no Mono/Gecko prompts, silent Wine logging except missing DLLs. The program's exit code
# passes through. The 64-bit loader starts both kinds of program in the one 64-bit prefix.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${VELTO_WINEPREFIX:-$root/.wine}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all,err+module}
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=/usr/lib/wine/wineserver

# Start the server and boot the prefix once, under a lock so parallel tests do not race. The children
# must not inherit the lock's descriptor, or the server would hold the lock for its whole life.
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
# A prefix made without the 32-bit Wine cannot start i686 programs, so the prefix records the Wine
# set-up it was made with and is made anew when that changed.
setup="wine64"
[ -e /usr/lib/wine/wineserver32 ] && setup="wine64+wine32"
if [ "$(cat "$WINEPREFIX/.velto-booted" 2>/dev/null)" != "$setup" ]; then
    "$server" -k </dev/null >/dev/null 2>&1 9>&-
    rm -rf "$WINEPREFIX"
    "$server" -p30 </dev/null >/dev/null 2>&1 9>&-
    "$wine" wineboot -i </dev/null >/dev/null 2>&1 9>&-
    echo "$setup" >"$WINEPREFIX/.velto-booted"
else
    "$server" -p30 </dev/null >/dev/null 2>&1 9>&-
fi
flock -u 9
exec 9>&-

# Wine's background services inherit descriptor 2; a pipe there keeps ctest waiting for them, so the
# program's stderr goes to a file that is copied out afterwards.
err=$(mktemp)
trap 'rm -f "$err"' EXIT
"$wine" "$@" 2>"$err"
rc=$?
cat "$err" >&2
exit $rc
