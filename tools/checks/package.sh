#!/usr/bin/env bash
# The installed package as an application uses it, for both architectures. examples/consumer is
# found through CMAKE_PREFIX_PATH (Release, asking for C++14: the package must raise it to C++17) and
# through velto_ROOT (Debug), copies only $<TARGET_RUNTIME_DLLS> beside itself, is installed, and
# runs under Wine from its install folder on a file with a non-ASCII name (i686 inside the emulated
# machine of tools/guest/ where this kernel refuses 32-bit programs).
# examples/crash_report, built -O2 -g against the package, prints the stack of each of its failures
# with names, files and lines. The shipped GCC runtime DLLs carry no debug sections, and the package
# refuses stack-trace back ends linked twice or not at all. Installs build/<arch>, or
# $VELTO_BUILD_ROOT/<arch>.
#   package.sh --run <label> <folder> [<label> <folder>...]: only runs installed programs (what the
#   emulated machine is asked to do).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
builds=${VELTO_BUILD_ROOT:-$root/build}
status=0
fail() {
    echo "FAIL $1"
    [ $# -lt 2 ] || sed 's/^/    /' "$2"
    status=1
}

# Runs the installed consumer in <folder> on a file with a non-ASCII name and on a missing file. Wine
# builds the wide command line through the locale, hence a UTF-8 one.
run_consumer() {
    local label=$1 folder=$2 out rc name='résumé 日本.txt'
    printf 'one two\nthree four five\n' >"$folder/$name"
    out=$(cd "$folder" && LANG=C.UTF-8 "$root/tools/wine-run.sh" ./velto_consumer.exe "$name" 2>&1 | tr -d '\r')
    rc=$?
    if [ $rc -eq 0 ] && grep -qx "2 5 $name" <<<"$out" && grep -qx 'steady_clock: ok 1' <<<"$out" &&
       grep -q '^bzip2: 1\.0\.8' <<<"$out" && grep -qx 'total: 2 5' <<<"$out"; then
        echo "ok   consumer runs ($label)"
    else
        echo "$out" >"$work/out"
        fail "consumer runs ($label): exit $rc" "$work/out"
    fi
    out=$(cd "$folder" && "$root/tools/wine-run.sh" ./velto_consumer.exe missing.txt 2>&1 | tr -d '\r')
    rc=$?
    if [ $rc -eq 1 ] && grep -qx 'error: cannot open missing.txt' <<<"$out" &&
       grep -qE '^trace: [1-9][0-9]* frames$' <<<"$out" && grep -qx 'monitor: 205' <<<"$out"; then
        echo "ok   consumer reports a missing file with its trace ($label)"
    else
        echo "$out" >"$work/out"
        fail "consumer reports a missing file ($label): exit $rc" "$work/out"
    fi
}

# Runs the installed crash-report example in <folder> for each of its failures: the report names
# leaf, middle and outer, each with its file and line.
run_crash_report() {
    local label=$1 folder=$2 mode out rc function
    for mode in null divide throw coroutine; do
        out=$(cd "$folder" && "$root/tools/wine-run.sh" ./crash_report.exe $mode 2>&1 | tr -d '\r')
        rc=$?
        local named=yes
        for function in leaf middle outer; do
            grep -qE "\b$function\b.* at .*main\.cpp:[0-9]+" <<<"$out" || named=no
        done
        if [ $rc -eq 200 ] && [ $named = yes ] && grep -q '^stack of the failure, innermost first:$' <<<"$out"; then
            echo "ok   crash report names leaf, middle and outer with files and lines ($label, $mode)"
        else
            echo "$out" >"$work/out"
            fail "crash report ($label, $mode): exit $rc" "$work/out"
        fi
    done
}

# Runs what <folder> holds: the consumer or the crash-report example.
run_installed() {
    if [ -f "$2/crash_report.exe" ]; then
        run_crash_report "$1" "$2"
    else
        run_consumer "$1" "$2"
    fi
}

if [ "${1:-}" = --run ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    shift
    while [ $# -ge 2 ]; do
        run_installed "$1" "$2"
        shift 2
    done
    exit $status
fi

# The emulated machine sees the project, not this machine's /tmp.
work=$(mktemp -d "$builds/package-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
in_guest=()
guest_runs=()
bash "$root/tools/can-run-i686.sh" >/dev/null || in_guest=(i686)

for arch in x86_64 i686; do
    if [ ! -f "$builds/$arch/cmake_install.cmake" ]; then
        fail "$arch: no build in $builds/$arch"
        continue
    fi
    prefix=$work/$arch/prefix
    if ! cmake --install "$builds/$arch" --prefix "$prefix" >"$work/log" 2>&1; then
        fail "$arch: install" "$work/log"
        continue
    fi
    # Our licence and every licence text NOTICE names are installed.
    for text in LICENSE NOTICE CHANGELOG.md \
                $(grep -oE '[A-Za-z0-9.]+[-/][A-Za-z0-9./-]*(LICENSE|COPYRIGHT|\.txt)' "$root/NOTICE" | sort -u); do
        [ -f "$prefix/share/doc/velto/$text" ] || fail "$arch: share/doc/velto/$text is not installed"
    done
    for dll in "$prefix"/bin/lib*.dll; do
        if "$arch-w64-mingw32-objdump" -h "$dll" | grep -q '\.debug_'; then
            fail "$arch: $(basename "$dll") is shipped with debug sections"
        fi
    done
    for config in Release Debug; do
        if [ $config = Release ]; then
            find=(-DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_STANDARD=14)
        else
            find=(-Dvelto_ROOT="$prefix")
        fi
        build=$work/$arch/$config
        if ! { cmake -S "$root/examples/consumer" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=$config \
                     -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" "${find[@]}" &&
               cmake --build "$build" &&
               cmake --install "$build" --prefix "$work/$arch/app-$config"; } >"$work/log" 2>&1; then
            fail "consumer builds ($arch $config, ${find[0]%%=*})" "$work/log"
            continue
        fi
        echo "ok   consumer builds ($arch $config, ${find[0]%%=*})"
        if [[ " ${in_guest[*]} " == *" $arch "* ]]; then
            guest_runs+=("$arch $config (emulated machine)" "$work/$arch/app-$config/bin")
        else
            run_consumer "$arch $config" "$work/$arch/app-$config/bin"
        fi
    done
    # A crash report with its stack, from a program built -O2 -g against the package.
    build=$work/$arch/crash_report
    if ! { cmake -S "$root/examples/crash_report" -B "$build" -G Ninja \
                 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" -DCMAKE_PREFIX_PATH="$prefix" &&
           cmake --build "$build" &&
           cmake --install "$build" --prefix "$work/$arch/crash-app"; } >"$work/log" 2>&1; then
        fail "crash-report example builds ($arch)" "$work/log"
    elif [[ " ${in_guest[*]} " == *" $arch "* ]]; then
        guest_runs+=("$arch (emulated machine)" "$work/$arch/crash-app/bin")
    else
        run_crash_report "$arch" "$work/$arch/crash-app/bin"
    fi
done
if [ ${#guest_runs[@]} -gt 0 ]; then
    (cd "$work" && "$root/tools/guest/run.sh" bash "$root/tools/checks/package.sh" --run "${guest_runs[@]}") ||
        status=1
fi

# Stack-trace back ends: one of each kind, or a clear refusal. The header-only error codes build on
# their own, raised from C++14 to C++17 by their target.
if [ -d "$work/x86_64/prefix" ]; then
    # The package is found in a subdirectory, whose targets the top directory cannot see.
    mkdir -p "$work/traces/app"
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(traces LANGUAGES CXX)\nadd_subdirectory(app)\n' \
        >"$work/traces/CMakeLists.txt"
    cat >"$work/traces/app/CMakeLists.txt" <<'EOF'
find_package(velto CONFIG REQUIRED COMPONENTS ${LINKS})
file(WRITE ${CMAKE_BINARY_DIR}/main.cpp [[
#include <velto/system/error_code.hpp>
int main() { return velto::system::error_code() ? 1 : 0; }
]])
add_executable(traces ${CMAKE_BINARY_DIR}/main.cpp)
list(TRANSFORM LINKS PREPEND velto::)
target_link_libraries(traces PRIVATE ${LINKS})
EOF
    while IFS='|' read -r links expected; do
        cmake -S "$work/traces" -B "$work/traces/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
              -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64.cmake" \
              -DCMAKE_PREFIX_PATH="$work/x86_64/prefix" -DCMAKE_CXX_STANDARD=14 "-DLINKS=$links" \
              >"$work/log" 2>&1
        rc=$?
        if [ $rc -eq 0 ]; then
            cmake --build "$work/traces/build" >>"$work/log" 2>&1
            rc=$?
        fi
        if { [ -z "$expected" ] && [ $rc -eq 0 ]; } ||
           { [ -n "$expected" ] && [ $rc -ne 0 ] && tr -s ' \n' ' ' <"$work/log" | grep -q "$expected"; }; then
            echo "ok   package targets: $links"
        else
            fail "package targets: $links (exit $rc, expected '${expected:-success}')" "$work/log"
        fi
    done <<'EOF'
system|
stacktrace_dump;stacktrace_windbg|
stacktrace_noop|
stacktrace_from_exception;stacktrace_windbg_cached|
stacktrace_noop;stacktrace_windbg|links both velto::stacktrace_noop and velto::stacktrace_windbg, which both resolve
stacktrace_dump;stacktrace_noop|links both velto::stacktrace_dump and velto::stacktrace_noop, which both capture
stacktrace_from_exception;stacktrace_noop|which both capture stack frames
stacktrace_from_exception|but nothing that resolves them to names: link velto::stacktrace_windbg
stacktrace_windbg|but nothing that captures them: link velto::stacktrace_dump
EOF
fi
exit $status
