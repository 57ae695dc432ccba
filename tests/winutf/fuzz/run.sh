#!/usr/bin/env bash
# Builds the codec fuzz target natively (clang, libFuzzer, address and undefined-behaviour sanitizers)
# and runs it for a bounded time; any finding fails.
#   usage: run.sh <repository root> <work folder> [seconds]
set -eu
root=$1 work=$2 seconds=${3:-30}
mkdir -p "$work/corpus"
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -Wall -Wextra \
    -I"$root" "$root/tests/winutf/fuzz/utf_fuzz.cpp" -o "$work/utf_fuzz"

# Seeds: the sequences the rules are about (first byte: direction, next two: output room).
seed() { printf "$2" >"$work/corpus/seed-$1"; }
seed utf8-mixed '\000\040\000abc\303\251\342\202\254\360\237\230\200'
seed utf8-overlong '\000\010\000\300\200\340\200\200\355\240\200\364\220\200\200'
seed utf8-broken '\000\004\000\303\101abc\342\202'
seed utf16-pairs '\001\010\000\075\330\000\336\101\000\000\334\075\330'
# Runs of ASCII longer than one 16-unit block, broken at odd places.
seed utf8-runs '\000\377\000abcdefghijklmnopqrstuvwxyz\303\251abcdefghijklmnopq\342\202'
seed utf16-runs '\001\377\000a\000b\000c\000d\000e\000f\000g\000h\000i\000j\000k\000l\000m\000n\000o\000p\000q\000\000\200r\000'

# A finding is written to the work folder as crash-* (run utf_fuzz on it to reproduce).
cd "$work"
if ! "$work/utf_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$work/corpus" >"$work/fuzz.log" 2>&1; then
    grep -v '^#' "$work/fuzz.log" | head -60
    exit 1
fi
grep '^stat::' "$work/fuzz.log"
