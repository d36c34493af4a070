#!/bin/sh
# SPDX-License-Identifier: MIT
# The wall time of a whole unattended run of the boot image in QEMU with
# TCG (no KVM) and SeaBIOS: from QEMU's start to the status line on the
# serial port, booted from floppy, on a disk of 1000 sectors; a figure for
# a person to read.
#   boot_bench.sh IMAGE SEEKRIG-BOOT-CONFIG [RUNS]
set -eu
image=$1
config=$2
runs=${3:-3}
qemu=$(command -v qemu-system-i386 || command -v qemu-system-x86_64 || true)
if [ -z "$qemu" ]; then
    echo "boot_bench: QEMU is not installed" >&2
    exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/seekrig-boot-bench-XXXXXX")
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cp "$image" "$work/boot.img"
"$config" "$work/boot.img" 0x80
truncate -s $((1000 * 512)) "$work/disk.img"

i=0
while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    rm -f "$work/serial.log"
    start=$(date +%s.%N)
    "$qemu" -accel tcg -cpu 486 -m 16 -display none -nodefaults -vga std -no-reboot \
        -serial "file:$work/serial.log" \
        -drive "file=$work/boot.img,if=floppy,format=raw,index=0,snapshot=on" -boot a \
        -drive "file=$work/disk.img,if=ide,format=raw,index=0,snapshot=on" 2>"$work/qemu.err" &
    pid=$!
    limit=$(( $(date +%s) + 300 ))
    until grep -q '^seekrig: status' "$work/serial.log" 2>/dev/null; do
        if [ "$(date +%s)" -gt "$limit" ] || ! kill -0 "$pid" 2>/dev/null; then
            echo "boot_bench: no status line within 300 s" >&2
            exit 1
        fi
        sleep 0.05
    done
    end=$(date +%s.%N)
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
    echo "boot image, unattended run of 5409 moves in QEMU/TCG: $(awk "BEGIN { printf \"%.1f\", $end - $start }") s"
done
