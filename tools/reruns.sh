#!/usr/bin/env bash
# Names the tests of a build folder's last ctest run that failed their first run and passed their
# second (ctest --repeat until-pass:2), one a line, from ctest's log of that run:
#   tools/reruns.sh <build folder>
set -eu
log=$1/Testing/Temporary/LastTest.log
[ -e "$log" ] || exit 0
# Each run's record ends with its verdict and then '"<name>" end time: ...'.
awk '
$0 == "<end of output>" { tail = 1; verdict = ""; next }
!tail { next }
verdict == "" && /^Test (Failed|Not Run)/ { verdict = "failed"; next }
verdict == "" && /^Test Pass/ { verdict = "passed"; next }
verdict != "" && match($0, /^".*" end time: /) {
    name = substr($0, 2, RLENGTH - 13)
    if (!(name in first)) { first[name] = verdict; order[++n] = name }
    last[name] = verdict
    tail = 0
}
END { for (i = 1; i <= n; i++) if (first[order[i]] == "failed" && last[order[i]] == "passed") print order[i] }
' "$log"
