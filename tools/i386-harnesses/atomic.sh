#!/usr/bin/env bash
# The lock pool's 32-bit address search (SSE2): built for 32-bit Linux with the host compiler
# (tests/atomic/i386/) and run under qemu-i386-static.
set -eu
here=$(cd "$(dirname "$0")/../../tests/atomic/i386" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -m32 -std=c++17 -O2 -Wall -Wextra -Werror -static "$here/find_address_harness.cpp" -o "$work/find_address_harness"
qemu-i386-static "$work/find_address_harness"
