#!/usr/bin/env bash
# Runs a command in an emulated x86-64 machine, for hosts whose kernel refuses 32-bit programs: there
# Debian's own kernel runs them, so the i686 programs run under the 32-bit Wine as on any Windows
# developer's Linux box. With a usable /dev/kvm the machine is virtualised by the processor; without
# one QEMU emulates it in software, several times slower (tools/guest/accel.sh says which).
#   tools/guest/run.sh <command> [args...]
# The guest sees the host's root read-only and this project read-write at the same paths, so build
# folders and tools work unchanged; the command runs in the current directory, which must lie inside
# the project. Its output streams here and its exit code is this script's.
# Environment: VELTO_GUEST_ACCEL (kvm or tcg) as in accel.sh; VELTO_GUEST_WINEPREFIX, the guest's Wine
# prefix (inside the project; default .wine-guest); VELTO_GUEST_TIMEOUT, seconds (default 3600).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
accel=$(bash "$root/tools/guest/accel.sh")
prefix=${VELTO_GUEST_WINEPREFIX:-$root/.wine-guest}
case "$prefix/" in "$root"/*) ;; *) echo "run.sh: the guest's Wine prefix must lie inside $root" >&2; exit 2 ;; esac
case "$PWD/" in "$root"/*) ;; *) echo "run.sh: run it from inside $root" >&2; exit 2 ;; esac
case "$root" in *[[:space:]]*) echo "run.sh: the project path must not contain spaces" >&2; exit 2 ;; esac
bash "$root/tools/guest/make.sh"
kit=$root/build/_guest

job=$(mktemp "$kit/job.XXXXXX")
trap 'rm -f "$job" "$job.rc" "$job.console"' EXIT
{
    printf 'cd %q || exit 125\n' "$PWD"
    # A prefix of its own: one booted by a host that cannot run 32-bit programs lacks the 32-bit half.
    printf 'export VELTO_WINEPREFIX=%q\n' "$prefix"
    printf '%q ' "$@"
    echo
} >"$job"

cpus=$(nproc)
mem_mib=$(( $(sed -n 's/^MemTotal: *\([0-9]*\) kB/\1/p' /proc/meminfo) / 2048 ))
[ $mem_mib -le 12288 ] || mem_mib=12288
if [ "$accel" = kvm ]; then
    machine=(-accel kvm -cpu host)
else
    # SMAP is left out: QEMU's emulation faults the user-mode iretq with which Wine resumes a thread.
    machine=(-accel tcg,thread=multi -cpu max,-smap)
fi
timeout "${VELTO_GUEST_TIMEOUT:-3600}" qemu-system-x86_64 -nodefaults -no-user-config -display none \
    "${machine[@]}" -smp "$cpus" -m "${mem_mib}M" -no-reboot \
    -kernel "$kit/vmlinuz" -initrd "$kit/initrd.gz" \
    -append "console=ttyS0 quiet panic=-1 velto.project=$root velto.job=$job" \
    -serial "file:$job.console" -serial stdio \
    -fsdev local,id=host,path=/,security_model=none,readonly=on,multidevs=remap \
    -device virtio-9p-pci,fsdev=host,mount_tag=host \
    -fsdev local,id=project,path="$root",security_model=none,multidevs=remap \
    -device virtio-9p-pci,fsdev=project,mount_tag=project </dev/null || qemu=$?
if [ ! -s "$job.rc" ]; then
    echo "run.sh: the emulated machine stopped without finishing the command (QEMU's exit code ${qemu:-0}," \
         "124 when it ran out of time); its console:" >&2
    tail -n 40 "$job.console" >&2
    exit 1
fi
exit "$(cat "$job.rc")"
