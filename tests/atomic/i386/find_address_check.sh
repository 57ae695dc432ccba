#!/usr/bin/env bash
# Builds the 32-bit address-search harness for Linux with the host compiler and runs it under
# qemu-i386-static.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -m32 -std=c++17 -O2 -Wall -Wextra -Werror -static "$here/find_address_harness.cpp" -o "$work/find_address_harness"
qemu-i386-static "$work/find_address_harness"
