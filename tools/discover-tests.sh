#!/usr/bin/env bash
# Discovers the tests of every GoogleTest program of a build folder at once, one program per core:
#   tools/discover-tests.sh <build folder>
# A program whose discovery fails is left to ctest, which asks it again and reports the failure.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
find "$1" -name '*_include.cmake' -print0 |
    xargs -0 -r -P "$(nproc)" -I{} cmake -DINCLUDE={} -P "$here/discover-tests.cmake" >/dev/null 2>&1 || true
