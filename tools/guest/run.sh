#!/usr/bin/env bash
# Runs a command in an emulated x86-64 machine, for hosts whose kernel refuses 32-bit programs: there
# Debian's own kernel runs them, so the i686 programs run under the 32-bit Wine as on any Windows
# developer's Linux box, only slower (software emulation, no hardware virtualisation here).
#   tools/guest/run.sh <command> [args...]
# The guest sees the host's root read-only and this project read-write at the same paths, so build
# folders and tools work unchanged; the command runs in the current directory, which must lie inside
# the project. Its output streams here and its exit code is this script's.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
case "$PWD/" in "$root"/*) ;; *) echo "run.sh: run it from inside $root" >&2; exit 2 ;; esac
case "$root" in *[[:space:]]*) echo "run.sh: the project path must not contain spaces" >&2; exit 2 ;; esac
bash "$root/tools/guest/make.sh"
kit=$root/build/_guest

job=$(mktemp "$kit/job.XXXXXX")
trap 'rm -f "$job" "$job.rc" "$job.console"' EXIT
{
    printf 'cd %q || exit 125\n' "$PWD"
    # A prefix of its own: one booted by a host that cannot run 32-bit programs lacks the 32-bit half.
    printf 'export VELTO_WINEPREFIX=%q\n' "$root/.wine-guest"
    printf '%q ' "$@"
    echo
} >"$job"

cpus=$(nproc)
mem_mib=$(( $(sed -n 's/^MemTotal: *\([0-9]*\) kB/\1/p' /proc/meminfo) / 2048 ))
[ $mem_mib -le 12288 ] || mem_mib=12288
# SMAP is left out: this QEMU's emulation faults the user-mode iretq with which Wine resumes a thread.
timeout "${VELTO_GUEST_TIMEOUT:-3600}" qemu-system-x86_64 -nodefaults -no-user-config -display none \
    -accel tcg,thread=multi -cpu max,-smap -smp "$cpus" -m "${mem_mib}M" -no-reboot \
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
