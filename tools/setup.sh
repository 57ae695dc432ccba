#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when all are present.
# Where the kernel runs 32-bit programs it also adds the i386 architecture and Debian's 32-bit Wine,
# so that the i686 programs run too; tools/can-run-i686.sh tells the other scripts whether they can.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
packages=(cmake ninja-build g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 googletest
          qemu-user-static gcc-multilib g++-multilib binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
          zip dpkg-dev python3 clang libclang-rt-14-dev)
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

if bash "$root/tools/can-run-i686.sh" --probe-only; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
        updated=""
    fi
    install wine32:i386
fi
