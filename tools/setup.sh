#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and those named as arguments (as
# tools/bench.sh names its plotting tool); does nothing when all are present.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
packages=(cmake ninja-build g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 googletest
          gcc-multilib binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
          zip dpkg-dev python3 clang libclang-rt-14-dev pkg-config make "$@")
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
updated=""
install() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    echo "installing: ${missing[*]}"
    if [ -z "$updated" ]; then
        $sudo apt-get update
        updated=yes
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}
install "${packages[@]}"

# The i686 programs need Debian's 32-bit Wine. Where this kernel refuses 32-bit code (or where
# VELTO_FORCE_GUEST=1 asks for it) they run inside an emulated x86-64 machine (tools/guest/) that uses
# this system's files, Wine included, and the machine's kernel package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
    updated=""
fi
install wine32:i386
if [ "${VELTO_FORCE_GUEST:-}" = 1 ] || ! bash "$root/tools/can-run-i686.sh" --probe-only >/dev/null; then
    install qemu-system-x86 busybox-static cpio
fi
