#!/usr/bin/env bash
# Prints how tools/guest/run.sh runs the emulated machine: kvm (virtualised by the processor) or tcg
# (QEMU's software emulation). kvm where /dev/kvm opens for reading and writing and a machine with
# it runs a command within 30 s: some hosts offer a /dev/kvm that only runs kernels made for it, and
# Debian's then hangs at boot. VELTO_GUEST_ACCEL=kvm or =tcg chooses instead.
case ${VELTO_GUEST_ACCEL:-} in
    kvm | tcg) echo "$VELTO_GUEST_ACCEL"; exit 0 ;;
    "") ;;
    *) echo "accel.sh: VELTO_GUEST_ACCEL is kvm or tcg, not $VELTO_GUEST_ACCEL" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/../.." && pwd)
if (exec 3<>/dev/kvm) 2>/dev/null &&
    (cd "$root" && VELTO_GUEST_ACCEL=kvm VELTO_GUEST_TIMEOUT=30 bash tools/guest/run.sh true) >/dev/null 2>&1; then
    echo kvm
else
    echo tcg
fi
