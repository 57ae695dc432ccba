#!/usr/bin/env python3
"""Turns the figures of tools/bench.sh (figures.tsv) into results.md, chart.png and math.png.

    bench-report.py <bench folder> [emulated architecture]

figures.tsv has one figure per line: architecture, program, table, row, value, unit, baseline, ratio,
low, high (the ratio's middle-80% range over the interleaved rounds).
"""
import datetime
import os
import platform
import re
import subprocess
import sys

ARCHES = ("x86_64", "i686")

# The cases a reader looks at first, one or more per library: (library, case, program, table, row,
# baseline, goal). Table, row and baseline are regular expressions; the goal is a ratio ("≤ 1.1"), an
# absolute bound on the row's own value ("≤ 30 ns", "≤ 2 ms"), or None where none is set.
KEY_CASES = [
    ("winutf", "UTF-8→16, 1 MiB Latin", "bench_winutf", r"^Latin, UTF-8 -> UTF-16 into a reused", r"^convert_to_buffer$", r"MultiByteToWideChar", 0.5),
    ("winutf", "UTF-8→16, 1 MiB emoji", "bench_winutf", r"^emoji, UTF-8 -> UTF-16 into a reused", r"^convert_to_buffer$", r"MultiByteToWideChar", 0.5),
    ("winutf", "UTF-8→16, 1 MiB mixed invalid", "bench_winutf", r"^mixed invalid, UTF-8 -> UTF-16 into a reused", r"^convert_to_buffer$", r"MultiByteToWideChar", 0.5),
    ("winutf", "UTF-8→16, 1 MiB ASCII", "bench_winutf", r"^ASCII, UTF-8 -> UTF-16 into a reused", r"^convert_to_buffer$", r"MultiByteToWideChar", 0.1),
    ("winutf", "UTF-16→8, 1 MiB Latin", "bench_winutf", r"^Latin, UTF-16 -> UTF-8 into a reused", r"^convert_to_buffer$", r"WideCharToMultiByte", 0.5),
    ("winutf", "UTF-16→8, 1 MiB CJK", "bench_winutf", r"^CJK, UTF-16 -> UTF-8 into a reused", r"^convert_to_buffer$", r"WideCharToMultiByte", 0.5),
    ("winutf", "UTF-16→8, 1 MiB emoji", "bench_winutf", r"^emoji, UTF-16 -> UTF-8 into a reused", r"^convert_to_buffer$", r"WideCharToMultiByte", 0.5),
    ("winutf", "UTF-16→8, 1 MiB ASCII", "bench_winutf", r"^ASCII, UTF-16 -> UTF-8 into a reused", r"^convert_to_buffer$", r"WideCharToMultiByte", 0.1),
    ("winutf", "directory listing, 10,000 entries", "bench_winutf_directory", r"^listing", r"^directory_iterator", r"^FindFirstFileW", None),
    ("chrono", "steady_clock::now", "bench_chrono", r"^clock reads", r"^velto::chrono::steady_clock::now", r"QueryPerformanceCounter", 1.1),
    ("timer", "cpu_timer::elapsed", "bench_timer", r"^one sample", r"cpu_timer::elapsed", r".", None),
    ("random", "random_device draw", "bench_random", r"random draws", r"velto", r"BCryptGenRandom", None),
    ("atomic", "lock pool, uncontended pair", "bench_atomic", r"^uncontended lock/unlock", r"velto lock pool", r"SRWLOCK", None),
    ("atomic", "lock pool, 4 threads on one lock", "bench_atomic", r"^contended lock/unlock, 4 threads", r"velto lock pool", r"SRWLOCK", None),
    ("context", "context switch round trip", "bench_context", r"^Context switch", r"^jump_fcontext", r"SwitchToFiber", None),
    ("coroutine", "pull_type resume", "bench_coroutine", r"^Coroutine resume", r"^pull_type", r"jump_fcontext", 1.1),
    ("coroutine", "push_type hand-off", "bench_coroutine", r"^Coroutine resume", r"^push_type", r"jump_fcontext", 1.1),
    ("stacktrace", "throw/catch 40 deep, recording on", "bench_stacktrace", r"^throw and catch", r"^recording at throw on$", r"recording at throw off", 2.0),
    ("stacktrace", "30 frames to text, after the first", "bench_stacktrace", r"^resolution of a 30-frame trace to text, after the first", r"velto to_string", r"addresses printed", 5.0),
    ("stacktrace", "30 frames to text, the first", "bench_stacktrace", r"first resolution", r".", None, "2 ms"),
    ("stacktrace", "capture of 32 frames", "bench_stacktrace", r"^capture of 32 frames", r"velto collect", r"CaptureStackBackTrace", None),
    ("prg_exec_monitor", "execute, empty callable", "bench_prg_exec_monitor", r"^execute on an empty", r"^execute$", r"plain call", "30 ns"),
    ("type_erasure", "registry lookups, 4 threads", "bench_type_erasure", r"lookups shared by 4 threads", r"velto", r"^SRWLOCK", None),
]

# Math goals against each baseline: 2.0 for the gamma functions, 1.2 for every other.
LOOSE_MATH = {"tgamma", "lgamma", "tgammaf", "lgammaf"}


def load(path):
    figures = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 10:
                continue
            arch, program, table, row, value, unit, baseline, ratio, low, high = parts
            figures.append(dict(arch=arch, program=program, table=table, row=row, value=float(value), unit=unit,
                                baseline=baseline, ratio=float(ratio), low=float(low), high=float(high)))
    return figures


def find(figures, arch, program, table, row, baseline):
    for f in figures:
        if (f["arch"] == arch and f["program"] == program and re.search(table, f["table"]) and
                re.search(row, f["row"]) and (baseline is None or (f["baseline"] and re.search(baseline, f["baseline"])))):
            return f
    return None


def goal_text(goal):
    if goal is None:
        return "—"
    return f"≤ {goal}" if isinstance(goal, str) else f"≤ {goal:g}"


def meets(f, goal):
    if goal is None or f is None:
        return None
    if isinstance(goal, str):
        bound, unit = goal.split()
        return f["unit"] == unit and f["value"] <= float(bound)
    return f["ratio"] <= goal


def cell(f, goal, absolute=False):
    if f is None:
        return "not measured"
    mark = {True: " ✔", False: " ✘", None: ""}[meets(f, goal)]
    if absolute or not f["baseline"]:
        text = f"{f['value']:.3g} {f['unit']}"
        if f["baseline"]:
            text += f" ({f['ratio']:.2f}x)"
        return text + mark
    return f"{f['ratio']:.2f} [{f['low']:.2f}–{f['high']:.2f}]{mark}"


def machine():
    model = "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    try:
        wine = subprocess.run(["/usr/lib/wine/wine64", "--version"], capture_output=True, text=True).stdout.strip()
    except OSError:
        wine = "Wine"
    return f"{model}, {os.cpu_count()} logical processors, {wine}, {platform.system()} {platform.release()}"


def math_rows(figures):
    """{function: {arch: {"ucrtbase": figure, "mingw": figure}}} for every velto_ row of bench_math."""
    rows = {}
    for f in figures:
        if f["program"] != "bench_math" or not f["row"].startswith("velto_"):
            continue
        name = f["row"][len("velto_"):]
        peer = "ucrtbase" if f["baseline"].startswith("ucrtbase") else "mingw"
        rows.setdefault(name, {}).setdefault(f["arch"], {})[peer] = f
    return rows


def write_chart(folder, name, title, labels, series, goals, emulated):
    """A grouped bar chart, log scale: per label one bar per architecture with its spread, a goal mark."""
    data = os.path.join(folder, name + ".dat")
    with open(data, "w", encoding="utf-8") as f:
        for i, label in enumerate(labels):
            values = []
            for arch in ARCHES:
                fig = series[arch][i]
                values += [fig["ratio"], fig["low"], fig["high"]] if fig else ["NaN"] * 3
            goal = goals[i] if isinstance(goals[i], float) else "NaN"
            f.write('"%s" %s %s\n' % (label, " ".join(str(v) for v in values), goal))
    titles = {a: f"{a} (emulated: not a measurement)" if a == emulated else a for a in ARCHES}
    colours = {"x86_64": "#3b75af", "i686": "#ef8636"}
    plots = []
    for k, a in enumerate(ARCHES):
        if any(series[a]):
            column = 2 + 3 * k
            plots.append(f'"{data}" using {column}:{column + 1}:{column + 2}:xtic(1) title "{titles[a]}" '
                         f'lc rgb "{colours[a]}"')
    if not plots:
        return
    plots.append(f'"{data}" using ($0):8 with points pt 7 ps 0.8 lc rgb "#c03030" title "goal"')
    script = f"""
set terminal pngcairo noenhanced size {max(900, 34 * len(labels) + 200)},640 font "sans,9"
set output "{os.path.join(folder, name + '.png')}"
set title "{title}"
set ylabel "time ÷ peer's time (log scale; below 1 is faster)"
set logscale y
set yrange [0.02:100]
set grid ytics
set style data histogram
set style histogram errorbars gap 2 lw 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set xtics rotate by 35 right scale 0 font "sans,8"
set bmargin 14
set lmargin 12
set key top left
set arrow from graph 0, first 1 to graph 1, first 1 nohead dt 2 lc rgb "black"
plot {", ".join(plots)}
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def main():
    folder = sys.argv[1]
    emulated = sys.argv[2] if len(sys.argv) > 2 else ""
    figures = load(os.path.join(folder, "figures.tsv"))
    lines = ["# velto benchmarks", "",
             f"Run of `tools/bench.sh` on {datetime.date.today()}: {machine()}. Each ratio is our time ÷ the peer's, "
             "the median of interleaved rounds with the range of their middle 80% in brackets; ✔ meets the goal, "
             "✘ misses it."]
    if emulated:
        lines += ["", f"**The {emulated} column ran in an emulated machine: its figures are not measurements.**"]
    lines += ["", "## Key cases", "", "| library | case | peer | x86_64 | i686 | goal |", "|---|---|---|---|---|---|"]
    labels, series, goals = [], {a: [] for a in ARCHES}, []
    for library, case, program, table, row, baseline, goal in KEY_CASES:
        absolute = isinstance(goal, str)
        found = {a: find(figures, a, program, table, row, baseline) for a in ARCHES}
        any_fig = found["x86_64"] or found["i686"]
        peer = any_fig["baseline"] if any_fig and any_fig["baseline"] else "—"
        lines.append(f"| {library} | {case} | {peer} | {cell(found['x86_64'], goal, absolute)} | "
                     f"{cell(found['i686'], goal, absolute)} | {goal_text(goal)} |")
        if any_fig and any_fig["baseline"]:
            labels.append(f"{library}: {case}")
            for a in ARCHES:
                series[a].append(found[a])
            goals.append(goal)

    functions = math_rows(figures)
    lines += ["", "## Math: each function against the platform's C run-time and the mingw run-time", "",
              "| function | x86_64 ÷ ucrtbase | x86_64 ÷ mingw | i686 ÷ ucrtbase | i686 ÷ mingw | goal |",
              "|---|---|---|---|---|---|"]
    math_labels, math_series, math_goals = [], {a: [] for a in ARCHES}, []
    for name, by_arch in functions.items():
        goal = 2.0 if name in LOOSE_MATH else 1.2
        cells = [cell(by_arch.get(a, {}).get(p), goal) for a in ARCHES for p in ("ucrtbase", "mingw")]
        lines.append(f"| {name} | " + " | ".join(cells) + f" | {goal_text(goal)} |")
        math_labels.append(name)
        for a in ARCHES:
            math_series[a].append(by_arch.get(a, {}).get("ucrtbase"))
        math_goals.append(goal)
    for a in ARCHES:
        checked = [(n, f) for n, by in functions.items() for f in by.get(a, {}).values()]
        within = sum(1 for n, f in checked if meets(f, 2.0 if n in LOOSE_MATH else 1.2))
        lines.append(f"\n{a}: {within} of {len(checked)} comparisons within their goal.")

    lines += ["", "## Every figure", ""]
    for program in sorted({f["program"] for f in figures}):
        lines += [f"### {program}", ""]
        tables = []
        for f in figures:
            if f["program"] == program and f["table"] not in tables:
                tables.append(f["table"])
        for table in tables:
            lines += [f"**{table}**", "", "| row | against | x86_64 | i686 |", "|---|---|---|---|"]
            keys = []
            for f in figures:
                if f["program"] == program and f["table"] == table and (f["row"], f["baseline"]) not in keys:
                    keys.append((f["row"], f["baseline"]))
            for row, baseline in keys:
                cells = []
                for a in ARCHES:
                    fig = next((f for f in figures if f["arch"] == a and f["program"] == program and
                                f["table"] == table and f["row"] == row and f["baseline"] == baseline), None)
                    if fig is None:
                        cells.append("—")
                    elif baseline:
                        cells.append(f"{fig['value']:.4g} {fig['unit']}, {fig['ratio']:.2f}x [{fig['low']:.2f}–{fig['high']:.2f}]")
                    else:
                        cells.append(f"{fig['value']:.4g} {fig['unit']}")
                lines.append(f"| {row} | {baseline or '—'} | {cells[0]} | {cells[1]} |")
            lines.append("")
    with open(os.path.join(folder, "results.md"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")

    write_chart(folder, "chart", "velto against the platform, key cases", labels, series, goals, emulated)
    write_chart(folder, "math", "velto math functions against ucrtbase.dll", math_labels, math_series, math_goals,
                emulated)


if __name__ == "__main__":
    main()
