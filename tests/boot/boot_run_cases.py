# SPDX-License-Identifier: MIT
"""The boot image's unattended runs against the host program: whole runs in
QEMU with SeaBIOS and in Bochs, ESC, failing reads and a drive that is not
there."""
import os
import pty
import subprocess
import threading
import time

from emulated_pc import (Failure, Host, RUN_LIMIT, Skip, check, check_escape_run, die_with_parent, ends_with_status,
                         failing_sectors, one_run, press_escape, sparse_disk, while_stopped)
from boot_pc import Qemu, drop_all, full_run, unattended_image, unattended_run


def case_full_small(args, work):
    full_run(args, work, 1000)


def case_full_large(args, work):
    full_run(args, work, (1 << 32) + 2048)


def escape_run(args, work, send):
    """ESC, as send(machine) gives it while the machine is stopped, ends the
    run after the move under way (check_escape_run), so that the count of
    moves after it does not depend on how fast the emulator runs."""
    image = unattended_image(args, work, "0x80")
    disk = sparse_disk(work, 1000)
    machine = Qemu(args, work, image, [disk])
    # Nothing comes before the run's first line on an unattended image.
    before, data = while_stopped(machine, send, lambda d: d.count(b"\n"))
    text, status = one_run(data)
    host, host_reads = Host(args, work).run("0x80", "(hd0) sim sectors=1000")
    lines = check_escape_run(before, text, status, host.stdout)
    reads = machine.reads()
    check(reads == host_reads[:lines], "%d reads for %d lines, or other sectors" % (len(reads), lines))


def case_escape_serial(args, work):
    escape_run(args, work, lambda m: m.send_serial(b"\x1b"))


def case_escape_keyboard(args, work):
    escape_run(args, work, press_escape)


def case_failing_reads(args, work):
    """Sectors 0 and 499 fail on the disk: SeaBIOS's status for each failed
    read shows after the move's line and the run goes on, as the host
    program's for a drive whose sectors fail with that status."""
    bad = (0, 499)
    status_text = b"0c Unsupported track or invalid media\n"
    image = unattended_image(args, work, "0x80")
    disk = sparse_disk(work, 1000)
    rules = failing_sectors(work, bad)
    text, status, _ = unattended_run(args, work, image, [disk], blkdebug=rules)
    host, host_reads = Host(args, work).run(
        "0x80", "(hd0) sim sectors=1000 " + " ".join("bad=%d-%d:0x0c" % (s, s) for s in bad))
    failed = sum(1 for r in host_reads if r in bad)
    check(failed > 0 and host.stderr == status_text * failed, "the host program's reads do not fail as meant")
    # A console shows each status line after the line of its move.
    lines = host.stdout.split(b"\n")[:-1]
    check(len(lines) == len(host_reads), "the host wrote %d lines for %d reads" % (len(lines), len(host_reads)))
    expected = b"".join(line + b"\n" + (status_text if sector in bad else b"") for line, sector in zip(lines, host_reads))
    check(status == 0, "status %d" % status)
    check(text.count(status_text) == failed, "%d failed reads shown, not %d" % (text.count(status_text), failed))
    check(text == expected, "the serial text differs from the host program's, status lines in place")


def case_no_drive(args, work):
    image = unattended_image(args, work, "0x85")
    disk = sparse_disk(work, 1000)
    text, status, _ = unattended_run(args, work, image, [disk])
    host, _ = Host(args, work).run("0x85", "(hd0) sim sectors=1000")
    check(host.returncode == 1, "the host program ended with %d" % host.returncode)
    check(text == host.stderr, "%r, not the host's %r" % (text, host.stderr))
    check(text == b"Drive not present or INT 13 Extensions not supported\n", "%r" % text)
    check(status == 1, "status %d" % status)


def case_bochs_full(args, work):
    """A whole unattended run in Bochs, with its own BIOS, on a disk of 1008
    sectors (16 heads, 63 sectors a track, one cylinder)."""
    if not args.bochs:
        raise Skip("bochs is not installed")
    sectors = 1008
    image = unattended_image(args, work, "0x80")
    disk = sparse_disk(work, sectors)
    serial = os.path.join(work, "serial.log")
    rc = os.path.join(work, "bochsrc")
    with open(rc, "w") as f:
        f.write("""megs: 16
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/bochs/VGABIOS-lgpl-latest
display_library: term
vga: extension=vbe, update_freq=1
floppya: 1_44=%s, status=inserted
ata0: enabled=1, ioaddr1=0x1f0, ioaddr2=0x3f0, irq=14
ata0-master: type=disk, path=%s, mode=flat
boot: floppy
com1: enabled=1, mode=file, dev=%s
log: %s
panic: action=fatal
clock: sync=none
""" % (image, disk, serial, os.path.join(work, "bochs.log")))
    commands = os.path.join(work, "bochs.commands")
    with open(commands, "w") as f:
        f.write("c\nquit\n")
    # The term display wants a terminal of its own: a pseudo-terminal whose
    # other side is read and dropped, so that the display never blocks.
    master, slave = pty.openpty()
    process = subprocess.Popen([args.bochs, "-q", "-f", rc, "-rc", commands], stdin=slave, stdout=slave, stderr=slave,
                               env=dict(os.environ, TERM="xterm"), start_new_session=True,
                               preexec_fn=die_with_parent)
    os.close(slave)
    drain = threading.Thread(target=drop_all, args=(master,), daemon=True)
    drain.start()
    try:
        deadline = time.monotonic() + RUN_LIMIT
        data = b""
        while time.monotonic() < deadline:
            if os.path.exists(serial):
                with open(serial, "rb") as f:
                    data = f.read()
                if ends_with_status(data):
                    break
            if process.poll() is not None:
                if not data:
                    raise Skip("Bochs cannot start (status %d)" % process.returncode)
                raise Failure("Bochs ended early; the serial log ends with %r" % data[-200:])
            time.sleep(0.2)
        else:
            raise Failure("no status line within %d s; the serial log ends with %r" % (RUN_LIMIT, data[-200:]))
    finally:
        process.kill()
        process.wait()
        drain.join(5)
        os.close(master)
    text, status = one_run(data)
    host, _ = Host(args, work).run("0x80", "(hd0) sim sectors=%d" % sectors)
    check(status == 0, "status %d" % status)
    check(text == host.stdout, "the serial text differs from the host program's standard output")
