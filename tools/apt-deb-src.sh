#!/usr/bin/env bash
# Makes apt able to fetch the Debian source package <package>: adds a source entry mirroring the
# binary ones when apt has none.
#   usage: apt-deb-src.sh <package>
set -eu
package=$1
apt-get source --print-uris -qq "$package" >/dev/null 2>&1 && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        $sudo tee /etc/apt/sources.list.d/velto-deb-src.sources >/dev/null
else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
        $sudo tee /etc/apt/sources.list.d/velto-deb-src.list >/dev/null
fi
$sudo apt-get update -qq
