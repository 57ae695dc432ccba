#!/usr/bin/env python3
# Runs each GoogleTest program of a build folder once with all its tests, for the emulated machine:
#   tools/guest/whole-runs.py <build folder> <results folder> <jobs>
# There every start of a Wine program costs seconds, and ctest would start one to list each program's
# tests and one more for each test. Here each program runs once; its test list (<program>.list, as
# --gtest_list_tests prints it) and each test's verdict and stretch of output
# (<program>/<test>.{passed,failed,skipped,out}) go to the results folder, with the whole output
# (<program>.log). tools/guest/test-run.sh, the launcher of the test programs in guest builds, answers
# the discovery and ctest from them. A program that dies, runs out of time or shows a Wine crash
# report leaves no results: its tests are then listed and run one by one, which names the culprit.
import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

LAUNCHER = "test-run.sh"
# A whole program's time limit in seconds: twice a single test's in guest builds (cmake/velto.cmake),
# as a program runs all its tests in it.
WHOLE_RUN_TIMEOUT = int(os.environ.get("VELTO_WHOLE_RUN_TIMEOUT", "1800"))


def file_name(test):
    # gtest names hold '/' (instances of parameterised and typed tests).
    return test.replace("/", "%")


def programs(build):
    """The gtest programs of the build that our launcher starts, from their discovery scripts."""
    found = {}
    for folder, _, files in os.walk(build):
        for f in files:
            if not f.endswith("_include.cmake"):
                continue
            with open(os.path.join(folder, f)) as script:
                args = {m.group(1): m.group(3) for m in
                        re.finditer(r"(\w+) \[(=*)\[(.*?)\]\2\]", script.read(), re.S)}
            if os.path.basename(args.get("TEST_EXECUTOR", "")) != LAUNCHER:
                continue
            props = args.get("TEST_PROPERTIES", "").split(";")
            crash = [props[i + 1] for i, p in enumerate(props[:-1]) if p == "FAIL_REGULAR_EXPRESSION"]
            extra = [a for a in args.get("TEST_EXTRA_ARGS", "").split(";") if a]
            found[args["TEST_EXECUTABLE"]] = {
                "launcher": args["TEST_EXECUTOR"],
                "extra": ["--gtest_also_run_disabled_tests", *extra],
                "cwd": args.get("TEST_WORKING_DIR") or build,
                "crash": crash,
            }
    return found


def one_line(text):
    # As gtest prints a parameter in its list of tests.
    text = text.replace("\n", "\\n")
    return text if len(text) <= 250 else text[:250] + "..."


def listing(xml_file):
    """The program's --gtest_list_tests output, rebuilt from its results, and each test's verdict."""
    lines, results = [], {}
    for suite in ET.parse(xml_file).getroot().iter("testsuite"):
        cases = list(suite.iter("testcase"))
        if not cases:
            continue
        head = suite.get("name") + "."
        if cases[0].get("type_param") is not None:
            head += "  # TypeParam = " + one_line(cases[0].get("type_param"))
        lines.append(head)
        for case in cases:
            line = "  " + case.get("name")
            if case.get("value_param") is not None:
                line += "  # GetParam() = " + one_line(case.get("value_param"))
            lines.append(line)
            name = suite.get("name") + "." + case.get("name")
            if case.find("failure") is not None:
                results[name] = "failed"
            elif case.get("result") == "skipped" or case.find("skipped") is not None:
                results[name] = "skipped"
            elif case.get("status") == "run":
                results[name] = "passed"
    return "".join(line + "\n" for line in lines), results


def stretches(log):
    """Each test's lines of the program's output, from gtest's RUN line to its verdict line."""
    found, current, lines = {}, None, []
    for line in log.splitlines():
        if current is None:
            m = re.match(r"\[ RUN      \] (\S+)", line)
            if m:
                current, lines = m.group(1), [line]
            continue
        lines.append(line)
        m = re.match(r"\[ *(OK|FAILED|SKIPPED) *\] ([^ ,]+)", line)
        if m and m.group(2) == current:
            found[current] = "\n".join(lines) + "\n"
            current = None
    return found


def run(path, program, results):
    name = os.path.basename(path)
    folder = os.path.join(results, name)
    os.makedirs(folder)
    xml_file = os.path.join(folder, "results.xml")
    log_file = os.path.join(results, name + ".log")
    # Relative: gtest under Wine takes a path without a drive letter as one below the current folder.
    xml_arg = "--gtest_output=xml:" + os.path.relpath(xml_file, program["cwd"])
    command = [program["launcher"], path, *program["extra"], xml_arg]
    start = time.monotonic()
    with open(log_file, "wb") as log:
        # A session of its own, so that running out of time ends the Wine program with its launcher.
        process = subprocess.Popen(command, cwd=program["cwd"], stdin=subprocess.DEVNULL,
                                   stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            rc = process.wait(timeout=WHOLE_RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            rc = None
    head = f"{name}: {time.monotonic() - start:.0f} s"
    with open(log_file, encoding="utf-8", errors="replace") as log:
        output = log.read()
    found, why = {}, None
    if rc is None:
        why = f"it ran out of its {WHOLE_RUN_TIMEOUT} s"
    elif rc not in (0, 1) or not os.path.exists(xml_file):
        why = f"it ended with exit code {rc} without its results"
    elif any(re.search(r, output) for r in program["crash"]):
        why = "its output has a crash report"
    else:
        try:
            tests, found = listing(xml_file)
        except ET.ParseError:
            why = "its results file is unreadable"
    if why is None and (rc == 1) != ("failed" in found.values()):
        why = f"its exit code {rc} disagrees with its results"
    if why is not None:
        shutil.rmtree(folder)
        return f"{head}: {why}, so ctest runs its tests one by one (its output: {log_file})"
    texts = stretches(output)
    marks = {"passed": "[       OK ]", "failed": "[  FAILED  ]", "skipped": "[  SKIPPED ]"}
    for test, verdict in found.items():
        base = os.path.join(folder, file_name(test))
        text = texts.get(test, "")
        if marks[verdict] not in text:  # ctest tells a skipped test by this line
            text += f"{marks[verdict]} {test}\n"
        with open(base + ".out", "w", encoding="utf-8") as out:
            out.write(text)
        open(base + "." + verdict, "w").close()
    # Last: with it the launcher answers the discovery too.
    with open(os.path.join(results, name + ".list"), "w", encoding="utf-8") as out:
        out.write(tests)
    counts = [f"{n} {v}" for v in marks if (n := list(found.values()).count(v))]
    return f"{head}: " + ", ".join(counts)


def main():
    build, results, jobs = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), int(sys.argv[3])
    shutil.rmtree(results, ignore_errors=True)
    os.makedirs(results)
    found = programs(build)
    print(f"== each of the {len(found)} test programs runs once with all its tests", flush=True)
    # The largest first, so that none of them starts last.
    order = sorted(found, key=lambda p: -os.path.getsize(p) if os.path.exists(p) else 0)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        runs = [pool.submit(run, p, found[p], results) for p in order if os.path.exists(p)]
        for done in concurrent.futures.as_completed(runs):
            print(done.result(), flush=True)


if __name__ == "__main__":
    main()
