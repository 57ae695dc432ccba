#!/usr/bin/env bash
# Builds and runs every benchmark of both architectures, then writes under build/bench/:
#   results.md  the key cases against their goals, then every figure of every table;
#   chart.png   the key cases' ratios per library and architecture; math.png, every math function
#               against the platform's C run-time;
#   figures.tsv every figure, and <arch>/logs/ each program's own output.
#   bash tools/bench.sh [--publish]   (--publish also copies the tables and charts to docs/bench/)
# i686 runs natively where this kernel runs 32-bit code; elsewhere inside the emulated machine
# (tools/guest/), and its figures are then marked "emulated": they are not measurements.
# Environment: VELTO_BENCH_ONLY, a regular expression: only the programs whose name matches run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/bench

# One architecture's programs, one after the other on a quiet machine: --run <arch>.
if [ "${1:-}" = --run ]; then
    arch=$2
    mkdir -p "$out/$arch/logs"
    : >"$out/$arch/figures.tsv"
    for program in "$out/$arch/build/bin"/bench_*.exe; do
        name=$(basename "$program" .exe)
        [[ $name =~ ${VELTO_BENCH_ONLY:-.} ]] || continue
        echo "== $arch $name"
        if ! (cd "${program%/*}" && VELTO_BENCH_TSV=1 bash "$root/tools/wine-run.sh" "./$name.exe") \
            >"$out/$arch/logs/$name.txt" 2>&1; then
            echo "$name failed ($arch); its output:" >&2
            cat "$out/$arch/logs/$name.txt" >&2
            exit 1
        fi
        sed -n "s/^@velto-bench\t/$arch\t$name\t/p" "$out/$arch/logs/$name.txt" | tr -d '\r' >>"$out/$arch/figures.tsv"
    done
    exit 0
fi

publish=""
[ "${1:-}" = --publish ] && publish=yes
bash "$root/tools/setup.sh" gnuplot-nox
for arch in x86_64 i686; do
    cmake -S "$root" -B "$out/$arch/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" \
          -DVELTO_BENCH=ON -DVELTO_TESTS=OFF >/dev/null
    cmake --build "$out/$arch/build"
done

emulated=""
bash "$root/tools/bench.sh" --run x86_64
if ! why=$(bash "$root/tools/can-run-i686.sh"); then
    echo "!!! THE i686 BENCHMARKS RUN IN AN EMULATED MACHINE: $why; their figures are not measurements !!!"
    emulated=i686
    (cd "$root" && bash tools/guest/run.sh bash tools/bench.sh --run i686)
else
    bash "$root/tools/bench.sh" --run i686
fi
cat "$out/x86_64/figures.tsv" "$out/i686/figures.tsv" >"$out/figures.tsv"
python3 "$root/tools/bench-report.py" "$out" "$emulated"
echo "== wrote $out/results.md, $out/chart.png and $out/math.png"
if [ -n "$publish" ]; then
    mkdir -p "$root/docs/bench"
    cp "$out/results.md" "$out/chart.png" "$out/math.png" "$root/docs/bench/"
    echo "== copied them to docs/bench/"
fi
