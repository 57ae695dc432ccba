#!/usr/bin/env python3
"""Compiles every header of an installed velto tree on its own, for one architecture.

usage: headers.py <arch> <install prefix>

Each header must compile without a single warning under -Wall -Wextra -Wpedantic as C++17 and C++20,
and its object must define nothing with external linkage outside a COMDAT section: a non-inline
definition in a header gives every program that includes it in two files a duplicate symbol.
C headers (*.h) also compile as C89 and C11.
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

FLAGS = ["-Wall", "-Wextra", "-Wpedantic", "-c"]
CXX_STANDARDS = ["c++17", "c++20"]
C_STANDARDS = ["c89", "c11"]


def external_definitions(objdump, obj):
    """Names of external symbols defined in sections that the linker does not merge."""
    headers = subprocess.run([objdump, "-h", obj], capture_output=True, text=True, check=True).stdout
    sections = {}
    for line in headers.splitlines():
        parts = line.split()
        if len(parts) > 2 and parts[0].isdigit():
            sections[int(parts[0]) + 1] = parts[1]
    table = subprocess.run([objdump, "-t", obj], capture_output=True, text=True, check=True).stdout
    found = []
    for line in table.splitlines():
        # [  4](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 0) 0x0000000000000000 name
        if "(scl   2)" not in line or "(sec" not in line:
            continue
        sec = int(line.split("(sec")[1].split(")")[0])
        if sec <= 0:
            continue
        name = sections.get(sec, "")
        # GCC puts inline functions, template instances and inline variables in COMDAT sections
        # named <section>$<symbol>.
        if "$" in name:
            continue
        found.append(line.split()[-1])
    return found


def check(arch, include, header, std, work):
    triple = {"x86_64": "x86_64-w64-mingw32", "i686": "i686-w64-mingw32"}[arch]
    is_c = std.startswith("c") and not std.startswith("c++")
    compiler = f"{triple}-gcc-posix" if is_c else f"{triple}-g++-posix"
    source = os.path.join(work, header.replace("/", "_") + (".c" if is_c else ".cpp"))
    obj = source + f".{std}.o"
    with open(source, "w") as f:
        f.write(f"#include <{header}>\n")
    cmd = [compiler, f"-std={std}", *FLAGS, f"-I{include}", f"-I{include}/velto/bzip2", source, "-o", obj]
    run = subprocess.run(cmd, capture_output=True, text=True)
    problems = (run.stdout + run.stderr).strip()
    if run.returncode == 0 and not problems:
        defined = external_definitions(f"{triple}-objdump", obj)
        if defined:
            problems = "defines symbols with external linkage: " + ", ".join(defined)
    return header, std, problems


def main():
    arch, prefix = sys.argv[1], sys.argv[2]
    include = os.path.join(prefix, "include")
    headers = []
    for folder, _, files in os.walk(include):
        for name in files:
            if name.endswith((".h", ".hpp")):
                headers.append(os.path.relpath(os.path.join(folder, name), include))
    # bzlib.h is included as <bzlib.h> through include/velto/bzip2, as the package target does.
    headers = sorted("bzlib.h" if h == "velto/bzip2/bzlib.h" else h for h in headers)
    jobs = []
    for header in headers:
        stds = CXX_STANDARDS + (C_STANDARDS if header.endswith(".h") else [])
        jobs += [(header, std) for std in stds]
    failures = 0
    with tempfile.TemporaryDirectory() as work, concurrent.futures.ThreadPoolExecutor(4) as pool:
        for header, std, problems in pool.map(lambda j: check(arch, include, j[0], j[1], work), jobs):
            if problems:
                failures += 1
                print(f"FAIL {arch} {std} {header}\n{problems}\n")
    print(f"{'ok  ' if failures == 0 else 'FAIL'} {arch}: {len(headers)} headers, "
          f"{len(jobs)} compilations, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
