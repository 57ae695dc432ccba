#!/usr/bin/env bash
# The installed package as an application uses it, for both architectures. The consumer example the
# package ships (share/velto/examples/consumer), configured with the toolchain file it ships
# (share/velto/toolchain-<arch>.cmake), finds it through CMAKE_PREFIX_PATH (Release, asking for
# C++14: the package must raise it to C++17) and through velto_ROOT (Debug); configured with a
# strict toolchain file of the user's own (every root mode but programs ONLY, as distributions'
# cross set-ups have it), through CMAKE_FIND_ROOT_PATH, where CMAKE_PREFIX_PATH cannot find it. Each
# copies only $<TARGET_RUNTIME_DLLS> beside itself, is installed, and runs under Wine from its install
# folder on a file with a non-ASCII name (i686 inside the emulated machine of tools/guest/ where this
# kernel refuses 32-bit programs). The pkg-config example builds with make and pkg-config alone and
# runs. The C99 example, built with CMake on msvcrt and with pkg-config on the UCRT, runs from a
# folder holding only itself, velto_math_c99.dll and velto_bzip2.dll, and reads EDOM through
# velto_math_errno. The math
# DLLs and bzip2 import only system DLLs.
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

# Runs the pkg-config example in <folder>.
run_pkgconfig() {
    local label=$1 folder=$2 out rc
    out=$(cd "$folder" && "$root/tools/wine-run.sh" ./pkgconfig_example.exe 2>&1 | tr -d '\r')
    rc=$?
    if [ $rc -eq 0 ] && grep -qx 'coroutine: 30' <<<"$out" && grep -qx 'trace at throw: recorded' <<<"$out" &&
       grep -qx 'steady_clock: ok' <<<"$out" && grep -qx 'acosh(0.5): nan, errno EDOM' <<<"$out"; then
        echo "ok   pkg-config example runs ($label)"
    else
        echo "$out" >"$work/out"
        fail "pkg-config example runs ($label): exit $rc" "$work/out"
    fi
}

# Runs the C99 example in <folder>, which holds nothing else but velto_math_c99.dll and
# velto_bzip2.dll. Built on the UCRT (a label naming it) its own errno stays 0; on msvcrt it is the
# math functions' errno.
run_c99() {
    local label=$1 folder=$2 out rc own=33 files
    [[ $label != *UCRT* ]] || own=0
    files=$(cd "$folder" && ls -A | tr '\n' ' ')
    out=$(cd "$folder" && "$root/tools/wine-run.sh" ./c99_example.exe 2>&1 | tr -d '\r')
    rc=$?
    if [ $rc -eq 0 ] && [ "$files" = "c99_example.exe velto_bzip2.dll velto_math_c99.dll " ] &&
       grep -qx 'velto_acosh(0.5): nan' <<<"$out" &&
       grep -qx 'velto_math_errno: 33 (EDOM is 33)' <<<"$out" && grep -qx "own errno: $own" <<<"$out" &&
       grep -qE '^bzip2 1\.0\.8.*round trip ok$' <<<"$out"; then
        echo "ok   C99 example runs with only velto_math_c99.dll and velto_bzip2.dll beside it ($label)"
    else
        printf 'folder: %s\n%s\n' "$files" "$out" >"$work/out"
        fail "C99 example runs ($label): exit $rc" "$work/out"
    fi
}

# Runs what <folder> holds: the consumer, the crash-report, the pkg-config or the C99 example.
run_installed() {
    if [ -f "$2/crash_report.exe" ]; then
        run_crash_report "$1" "$2"
    elif [ -f "$2/pkgconfig_example.exe" ]; then
        run_pkgconfig "$1" "$2"
    elif [ -f "$2/c99_example.exe" ]; then
        run_c99 "$1" "$2"
    else
        run_consumer "$1" "$2"
    fi
}

# run_or_queue <arch> <label> <folder>: runs the program in <folder> now, or has the emulated machine
# run it.
run_or_queue() {
    if [[ " ${in_guest[*]} " == *" $1 "* ]]; then
        guest_runs+=("$2 (emulated machine)" "$3")
    else
        run_installed "$2" "$3"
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
    # The math DLLs and bzip2 load only system DLLs.
    bash "$root/tests/math/system_imports.sh" "$arch" "$prefix/bin" velto_math_c99 velto_math_c99_debug \
        velto_math_c99f velto_math_c99f_debug velto_math_c99l velto_math_c99l_debug velto_bzip2 \
        >"$work/log" 2>&1 || fail "$arch: C libraries load only system DLLs" "$work/log"
    shipped=$prefix/share/velto
    for file in "toolchain-$arch.cmake" examples/consumer/CMakeLists.txt examples/pkgconfig/Makefile \
                examples/c99/CMakeLists.txt; do
        [ -f "$shipped/$file" ] || fail "$arch: share/velto/$file is not installed"
    done
    # A strict cross toolchain of the user's own: packages only under the roots, which it appends to.
    strict=$work/$arch/strict-toolchain.cmake
    {
        echo "set(CMAKE_SYSTEM_NAME Windows)"
        echo "set(CMAKE_SYSTEM_PROCESSOR $([ $arch = i686 ] && echo x86 || echo x86_64))"
        echo "set(CMAKE_C_COMPILER $arch-w64-mingw32-gcc-posix)"
        echo "set(CMAKE_CXX_COMPILER $arch-w64-mingw32-g++-posix)"
        echo "set(CMAKE_RC_COMPILER $arch-w64-mingw32-windres)"
        echo "list(APPEND CMAKE_FIND_ROOT_PATH /usr/$arch-w64-mingw32)"
        echo "set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)"
        for mode in LIBRARY INCLUDE PACKAGE; do
            echo "set(CMAKE_FIND_ROOT_PATH_MODE_$mode ONLY)"
        done
    } >"$strict"
    # There CMAKE_PREFIX_PATH is re-rooted and misses the package, as the README says.
    cmake -S "$shipped/examples/consumer" -B "$work/$arch/strict-prefix-path" -G Ninja \
          -DCMAKE_TOOLCHAIN_FILE="$strict" -DCMAKE_PREFIX_PATH="$prefix" >"$work/log" 2>&1
    if [ $? -ne 0 ] && grep -q 'Could not find a package configuration file' "$work/log"; then
        echo "ok   strict toolchain: CMAKE_PREFIX_PATH does not find the package ($arch)"
    else
        fail "strict toolchain: CMAKE_PREFIX_PATH was expected to miss the package ($arch)" "$work/log"
    fi
    for config in Release Debug Strict; do
        toolchain=$shipped/toolchain-$arch.cmake
        build_type=Release
        if [ $config = Release ]; then
            find=(-DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_STANDARD=14)
        elif [ $config = Debug ]; then
            find=(-Dvelto_ROOT="$prefix")
            build_type=Debug
        else
            toolchain=$strict
            find=(-DCMAKE_FIND_ROOT_PATH="$prefix")
        fi
        build=$work/$arch/$config
        if ! { cmake -S "$shipped/examples/consumer" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=$build_type \
                     -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${find[@]}" &&
               cmake --build "$build" &&
               cmake --install "$build" --prefix "$work/$arch/app-$config"; } >"$work/log" 2>&1; then
            fail "consumer builds ($arch $config, $(basename "$toolchain"), ${find[0]%%=*})" "$work/log"
            continue
        fi
        echo "ok   consumer builds ($arch $config, $(basename "$toolchain"), ${find[0]%%=*})"
        run_or_queue $arch "$arch $config" "$work/$arch/app-$config/bin"
    done
    # pkg-config alone: the shipped Makefile with the package's .pc files and nothing else.
    export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
    cflags=$(pkg-config --cflags velto-stacktrace_from_exception velto-coroutine 2>&1)
    libs=$(pkg-config --libs velto-stacktrace_from_exception velto-coroutine 2>&1)
    frame_pointers=no
    [[ " $cflags " != *" -fno-omit-frame-pointer "* ]] || frame_pointers=yes
    if [[ " $cflags " == *" -std=c++17 "* ]] && [[ " $libs " == *" -lvelto_context "* ]] &&
       [[ " $libs " == *" -lvelto_stacktrace_dump "* ]] &&
       [ $frame_pointers = "$([ $arch = i686 ] && echo yes || echo no)" ]; then
        echo "ok   pkg-config: C++17, Requires, frame pointers only on i686 ($arch)"
    else
        printf 'cflags: %s\nlibs: %s\n' "$cflags" "$libs" >"$work/log"
        fail "pkg-config flags ($arch)" "$work/log"
    fi
    cp -r "$shipped/examples/pkgconfig" "$work/$arch/pkgconfig"
    if make -C "$work/$arch/pkgconfig" CXX="$arch-w64-mingw32-g++-posix" >"$work/log" 2>&1; then
        echo "ok   pkg-config example builds ($arch)"
        run_or_queue $arch "$arch pkg-config" "$work/$arch/pkgconfig"
    else
        fail "pkg-config example builds ($arch)" "$work/log"
    fi
    # Plain C99: with CMake (a C-only project) on mingw-w64's default msvcrt, and with pkg-config alone
    # on the UCRT (GCC 12 has no switch for that: its link specs with the UCRT's import library in
    # place of msvcrt's). Each runs from a folder holding nothing else but the two DLLs.
    out=$work/$arch/c99-msvcrt
    if { cmake -S "$shipped/examples/c99" -B "$work/$arch/c99-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
               -DCMAKE_TOOLCHAIN_FILE="$shipped/toolchain-$arch.cmake" -DCMAKE_PREFIX_PATH="$prefix" &&
         cmake --build "$work/$arch/c99-build" &&
         cmake --install "$work/$arch/c99-build" --prefix "$out"; } >"$work/log" 2>&1; then
        echo "ok   C99 example builds ($arch msvcrt, CMake)"
        run_or_queue $arch "$arch msvcrt, CMake" "$out/bin"
    else
        fail "C99 example builds ($arch msvcrt, CMake)" "$work/log"
    fi
    out=$work/$arch/c99-UCRT
    mkdir -p "$out"
    "$arch-w64-mingw32-gcc-posix" -dumpspecs | sed 's/-lmsvcrt/-lucrt/g' >"$work/$arch/ucrt.specs"
    # shellcheck disable=SC2046 # the flags are words
    if "$arch-w64-mingw32-gcc-posix" -std=c99 -pedantic -Wall -Werror -specs="$work/$arch/ucrt.specs" -D_UCRT \
           -o "$out/c99_example.exe" "$shipped/examples/c99/main.c" \
           $(pkg-config --cflags --libs velto-math velto-bzip2) >"$work/log" 2>&1 &&
       cp "$prefix/bin/velto_math_c99.dll" "$prefix/bin/velto_bzip2.dll" "$out/"; then
        if "$arch-w64-mingw32-objdump" -p "$out/c99_example.exe" | grep -qi 'DLL Name: msvcrt'; then
            fail "C99 example ($arch UCRT) imports msvcrt.dll"
        else
            echo "ok   C99 example builds ($arch UCRT, pkg-config)"
            run_or_queue $arch "$arch UCRT, pkg-config" "$out"
        fi
    else
        fail "C99 example builds ($arch UCRT, pkg-config)" "$work/log"
    fi
    unset PKG_CONFIG_LIBDIR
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
