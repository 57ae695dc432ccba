#!/usr/bin/env bash
# Builds the codec fuzz target natively (clang, libFuzzer, address and undefined-behaviour sanitizers)
# and runs it for a bounded time; any finding fails. The architecture (x86_64, or i686 for a 32-bit
# build, which needs the 32-bit C++ library: g++-multilib) decides how the vector roads are compiled:
# with 8 vector registers and 32-bit masks on i686.
#   usage: run.sh <repository root> <work folder> [seconds] [x86_64|i686]
set -eu
root=$1 work=$2 seconds=${3:-30} arch=${4:-x86_64}
case $arch in
x86_64) bits=-m64 ;;
i686) bits=-m32 ;;
*) echo "unknown architecture: $arch" >&2; exit 2 ;;
esac
mkdir -p "$work/corpus"
clang++ "$bits" -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -Wall -Wextra \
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
# Well-formed text longer than two blocks of each kind, a fault in its middle: the roads leave their
# blocks for well-formed text there and come back.
latin='R\xc3\xa9sum\xc3\xa9 na\xc3\xafve fa\xc3\xa7ade \xc3\xbcber '
cjk='\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad'
emoji='\xf0\x9f\x98\x80\xf0\x9f\x8e\x89\xf0\x9f\x9a\x80 '
seed utf8-blocks "\x00\xff\x0f$latin$latin$latin$cjk$cjk$cjk\xc3A$cjk$cjk$emoji$emoji$emoji\xed\xa0\x80$emoji$emoji$latin"
pairs='\x3d\xd8\x00\xde\x3c\xd8\x89\xdf\x3d\xd8\x80\xde\x20\x00'
han='\xe5\x65\x2c\x67\x9e\x8a\x6e\x30'
seed utf16-blocks "\x01\xff\x0f$pairs$pairs$pairs$pairs$han$han$han$han\x3d\xd8A\x00$pairs$pairs$pairs\x00\xdc$han$han"

# A finding is written to the work folder as crash-* (run utf_fuzz on it to reproduce).
cd "$work"
if ! "$work/utf_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$work/corpus" >"$work/fuzz.log" 2>&1; then
    grep -v '^#' "$work/fuzz.log" | head -60
    exit 1
fi
grep '^stat::' "$work/fuzz.log"
