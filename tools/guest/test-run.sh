#!/usr/bin/env bash
# Starts a GoogleTest program of a guest build (cmake -DVELTO_IN_GUEST=ON) for the test discovery and
# for ctest. Where VELTO_WHOLE_RUNS names the results of tools/guest/whole-runs.py, it answers from
# them when they have the answer: the program's test list for --gtest_list_tests, and for a test
# (--gtest_filter=<test>) its output and its verdict as the exit code. A failure is answered once;
# ctest's second try then runs the test alone. Anything else goes to tools/wine-run.sh. Only builtins
# run before that: under emulation every process start costs a quarter of a second.
here=${0%/*}
print() {
    local line
    while IFS= read -r line || [ -n "$line" ]; do
        printf '%s\n' "$line"
    done <"$1"
}
if [ -n "${VELTO_WHOLE_RUNS:-}" ] && [ $# -ge 2 ]; then
    results=$VELTO_WHOLE_RUNS/${1##*/}
    test=""
    for arg in "${@:2}"; do
        case $arg in
            --gtest_list_tests) [ -e "$results.list" ] && print "$results.list" && exit 0 ;;
            --gtest_filter=*) test=${arg#--gtest_filter=} ;;
        esac
    done
    result=$results/${test//\//%}
    if [ -n "$test" ] && [ -e "$result.out" ] && [ ! -e "$result.answered" ]; then
        print "$result.out"
        [ -e "$result.failed" ] || exit 0
        : >"$result.answered"
        echo "(from the run of all tests of ${1##*/} together; its whole output: $results.log)"
        exit 1
    fi
fi
exec "$here/../wine-run.sh" "$@"
