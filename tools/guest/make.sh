#!/usr/bin/env bash
# Makes the emulated machine's kernel and initial RAM disk in build/_guest (once; again when init or
# the kernel package changes): Debian's amd64 kernel, which runs 32-bit programs, the few modules that
# reach the host's files over virtio 9p, static busybox and our init.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
kit=$root/build/_guest
mkdir -p "$kit"
exec 9>"$kit.lock"
flock 9

# The kernel package behind Debian's metapackage, as this machine's package list names it.
kernel_package() {
    apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -n1
}
package=$(kernel_package)
[ -n "$package" ] || { echo "make.sh: no kernel package behind linux-image-amd64 (apt-get update?)" >&2; exit 1; }
stamp="$package $(sha256sum "$root/tools/guest/init" | cut -d' ' -f1)"
[ "$(cat "$kit/stamp" 2>/dev/null)" = "$stamp" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A package list older than the archive names a kernel the archive no longer has: refresh it once.
download() { (cd "$work" && apt-get download -q -o APT::Sandbox::User=root "$package" >/dev/null); }
if ! download; then
    apt-get update -q >/dev/null
    package=$(kernel_package)
    stamp="$package ${stamp#* }"
    download
fi
dpkg-deb -x "$work"/"$package"_*.deb "$work/deb"
version=${package#linux-image-}
modules=$work/deb/lib/modules/$version/kernel

tree=$work/initrd
mkdir -p "$tree"/{bin,modules,proc,sys,dev,root-fs}
cp /bin/busybox "$tree/bin/"
cp "$root/tools/guest/init" "$tree/init"
# In load order: each one's symbols are there before the next needs them.
order="drivers/virtio/virtio_ring drivers/virtio/virtio drivers/virtio/virtio_pci_legacy_dev
       drivers/virtio/virtio_pci_modern_dev drivers/virtio/virtio_pci fs/netfs/netfs
       fs/fscache/fscache net/9p/9pnet net/9p/9pnet_virtio fs/9p/9p"
for m in $order; do
    cp "$modules/$m.ko" "$tree/modules/"
    basename "$m" >>"$tree/modules/order"
done
(cd "$tree" && find . | cpio -o -H newc --quiet | gzip -1) >"$kit/initrd.gz"
cp "$work/deb/boot/vmlinuz-$version" "$kit/vmlinuz"
echo "$stamp" >"$kit/stamp"
