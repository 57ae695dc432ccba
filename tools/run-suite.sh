#!/usr/bin/env bash
# Runs the ctest suite of one build folder: tools/run-suite.sh <build folder> <jobs>
# The test programs list their tests all at once, one per core, before ctest would ask them in turn;
# then ctest runs each test as a process of its own.
# A test that fails is run once more: under full load Wine has rarely ended a program early with no
# output at all. A real fault fails both runs; tools/reruns.sh names the tests that needed the second.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$1"
# In a build for the emulated machine (VELTO_IN_GUEST) each program first runs once with all its
# tests; the discovery and ctest then take their answers from those runs (tools/guest/).
if grep -qx 'VELTO_IN_GUEST:BOOL=ON' CMakeCache.txt; then
    python3 "$here/guest/whole-runs.py" . Testing/whole-runs "$2"
    echo "== the test programs ran in $SECONDS s"
    export VELTO_WHOLE_RUNS=$PWD/Testing/whole-runs
fi
# One Wine server for the whole suite. Started on demand, Debian's wrapper makes it exit as its last
# client leaves, and a program starting in that moment ended with exit code 1 and "recvmsg:
# Connection reset by peer". The first program makes the prefix when there is none.
"$here/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true
export WINEPREFIX=${VELTO_WINEPREFIX:-$here/../.wine}
server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=/usr/lib/wine/wineserver
"$server" -k </dev/null >/dev/null 2>&1 || true
"$server" -p </dev/null >/dev/null 2>&1 || true
trap '"$server" -k </dev/null >/dev/null 2>&1 || true' EXIT
"$here/discover-tests.sh" .
ctest --output-on-failure -j "$2" --repeat until-pass:2
