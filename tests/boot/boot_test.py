#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""seekrig-boot.img on real BIOSes: QEMU (TCG) with SeaBIOS, and Bochs with
its own BIOS, against the host program on simulated drives of the same size;
the USB image on SeaBIOS, its partition and its layout on OVMF.

  boot_test.py --image IMG --config TOOL --seekrig BIN --traced BIN
               --version V [--qemu QEMU] [--bochs BOCHS]
               [--usb-image IMG --probe-image IMG --qemu64 QEMU
                --ovmf CODE --ovmf-vars VARS --sfdisk SFDISK] CASE

Ends with 0 when the case holds, 1 when it does not, and 77 (skipped) only
when the emulator cannot start at all. SEEKRIG_TEST_MOVES in the
environment is the number of moves in a whole run.
"""
import argparse
import os
import pty
import re
import shutil
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from emulated_pc import (MOVES, RUN_LIMIT, Failure, Host, SerialMachine, Skip, check, check_ends_with_run,  # noqa: E402
                         check_switch_off, die_with_parent, ends_with_status, waited_for, failing_sectors, first_difference, run_case, sparse_disk, table_rows,
                         unix_text)
import grub_menu  # noqa: E402

TABLE_END = b"R: restart the machine\r\n"
NETWORK_MAC = "52:54:00:5e:ec:01"


def drop_all(fd):
    while True:
        try:
            if not os.read(fd, 65536):
                return
        except OSError:
            return


class Qemu(SerialMachine):
    """A PC in QEMU with SeaBIOS: the image as a floppy or as the first hard
    disk, the disks given after it; serial and monitor on sockets, and the
    IDE sector reads traced."""

    def __init__(self, args, work, image, disks, boot="floppy", blkdebug=None, block_size=512, append=None,
                 virtio_disks=()):
        # boot="network": image is the TFTP folder of QEMU's user network and
        # append the boot file that its DHCP names; the NIC's ROM is iPXE,
        # which wants more than a 486.
        self.work = work
        self.trace_path = os.path.join(work, "qemu.trace")
        serial_path = os.path.join(work, "serial.sock")
        monitor_path = os.path.join(work, "monitor.sock")
        # Each virtio disk wants some of SeaBIOS's low memory.
        command = [args.qemu, "-accel", "tcg", "-cpu", "qemu32" if boot == "network" else "486",
                   "-m", "64" if virtio_disks or boot == "network" else "16", "-display", "none",
                   "-no-reboot", "-nodefaults", "-vga", "std",
                   "-chardev", "socket,id=com1,path=%s,server=on,wait=on" % serial_path,
                   "-serial", "chardev:com1",
                   "-monitor", "unix:%s,server=on,wait=off" % monitor_path,
                   "-trace", "ide_sector_read", "-D", self.trace_path]
        index = 0
        if boot == "floppy":
            command += ["-drive", "file=%s,if=floppy,format=raw,index=0,snapshot=on" % image, "-boot", "a"]
        elif boot == "network":
            command += ["-netdev", "user,id=net,tftp=%s,bootfile=%s" % (image, append),
                        "-device", "e1000,netdev=net,mac=" + NETWORK_MAC, "-boot", "n"]
        elif boot == "kernel":  # a Linux loader's file, its command line given
            command += ["-kernel", image, "-append", append]
        elif boot == "nvme":
            command += ["-drive", "file=%s,if=none,id=boot,format=raw,snapshot=on" % image,
                        "-device", "nvme,serial=boot,drive=boot,bootindex=0,"
                        "logical_block_size=%d,physical_block_size=%d" % (block_size, block_size)]
        else:
            command += ["-drive", "file=%s,if=ide,format=raw,index=0,snapshot=on" % image, "-boot", "c"]
            index = 1
        for disk in disks:
            file = disk
            if blkdebug and disk == disks[0]:
                file = "blkdebug:%s:%s" % (blkdebug, disk)
            command += ["-drive", "file=%s,if=ide,format=raw,index=%d,snapshot=on" % (file, index)]
            index += 1
        for disk in virtio_disks:  # numbered after the IDE disks
            command += ["-drive", "file=%s,if=virtio,format=raw,snapshot=on" % disk]
        super().__init__(command, serial_path, monitor_path)

    def reads(self):
        sectors = []
        for sector, count in self.reads_with_counts():
            check(count == 1, "a read of %d sectors at %d" % (count, sector))
            sectors.append(sector)
        return sectors

    def reads_with_counts(self):
        reads = []
        with open(self.trace_path) as f:
            for line in f:
                m = re.search(r"ide_sector_read sector=(\d+) nsectors=(\d+)", line)
                if m:
                    reads.append((int(m.group(1)), int(m.group(2))))
        return reads


def status_line(status):
    return b"seekrig: status %d\r\n" % status


def unattended_image(args, work, command_line, source=None):
    image = os.path.join(work, os.path.basename(source or args.image))
    shutil.copyfile(source or args.image, image)
    subprocess.run([args.config, image, command_line], check=True)
    return image


def one_run(data):
    """The run's text, CR LF made LF, and its status, from a serial log that
    ends with exactly one status line."""
    m = re.search(rb"seekrig: status (\d+)\r\n", data)
    check(m is not None, "no status line")
    check(data.endswith(m.group(0)), "something after the status line: %r" % data[m.end():][:200])
    check(data.count(b"seekrig: status") == 1, "more than one status line")
    return unix_text(data[:m.start()]), int(m.group(1))


def unattended_run(args, work, image, disks, blkdebug=None, boot="floppy", append=None):
    """The image booted from floppy (or as boot says) with the disks, until
    its status line: the run's text and status, and the stopped machine
    (for its reads)."""
    machine = Qemu(args, work, image, disks, blkdebug=blkdebug, boot=boot, append=append)
    try:
        data = machine.wait_for(ends_with_status, "status line")
    finally:
        machine.stop()
    text, status = one_run(data)
    return text, status, machine


# ---- the cases -------------------------------------------------------------

def full_run(args, work, sectors, linux_append=None):
    """An unattended run on a disk of that many sectors, booted from floppy
    (or seekrig.lnx started by QEMU's Linux loader with that command line):
    the text and every read as the host program gives them."""
    disk = sparse_disk(work, sectors)
    if linux_append is None:
        text, status, machine = unattended_run(args, work, unattended_image(args, work, "0x80"), [disk])
    else:
        text, status, machine = unattended_run(args, work, args.linux, [disk], boot="kernel", append=linux_append)
    host, host_reads = Host(args, work).run("0x80", "(hd0) sim sectors=%d" % sectors)
    check(host.returncode == 0 and host.stderr == b"", "the host program failed: %r" % host.stderr)
    check(status == 0, "status %d" % status)
    check(text == host.stdout, "the serial text differs from the host program's standard output")
    reads = machine.reads()
    check(len(host_reads) == MOVES, "the host made %d reads" % len(host_reads))
    check(reads == host_reads, "QEMU's disk saw other reads (%d) than the host program made (%d)%s"
          % (len(reads), len(host_reads), first_difference(reads, host_reads)))


def case_full_small(args, work):
    full_run(args, work, 1000)


def case_full_large(args, work):
    full_run(args, work, (1 << 32) + 2048)


def case_linux_full(args, work):
    """seekrig.lnx from QEMU's Linux loader (-kernel, -append 0x80) plays
    what the floppy image plays: the host program's text and reads."""
    full_run(args, work, 1000, linux_append="0x80")


def case_linux_command_lines(args, work):
    """seekrig.lnx takes the loader's command line as its command tail: the
    BOOT_IMAGE= word that GRUB puts first left out, 126 characters taken,
    127 refused in one line before the program starts, none the drive
    table."""
    no_drive = b"Drive not present or INT 13 Extensions not supported\r\n" + status_line(1)
    refused = b"seekrig: the command line is longer than 126 characters\r\n"
    table = b"\r\nseekrig %s\r\n" % args.version.encode()
    name = "BOOT_IMAGE=/boot/seekrig.lnx"
    cases = (
        ("0x85", no_drive),
        (" " * 122 + "0x85", no_drive),                # 126 characters
        (" " * 123 + "0x85", refused),                 # 127
        ("x" * 127, refused),
        ("", table),
        (name, table),                                 # the loader's word alone: no command line
        (name + " 0x85", no_drive),
        (name + " " * 122 + "0x85", no_drive),        # 126 after the word
        (name + " " * 123 + "0x85", refused),
    )
    disk = sparse_disk(work, 1000)
    for append, expected in cases:
        machine = Qemu(args, work, args.linux, [disk], boot="kernel", append=append)
        if expected == table:
            data = waited_for(machine, lambda d: TABLE_END in d or ends_with_status(d), "drive table")
        else:
            data = settled_output(machine, "the first line")
        check(data.startswith(expected) and (expected == table or data == expected),
              "-append %r: %r" % (append, data[:200]))
        check(expected == table or expected == no_drive or machine.reads() == [], "%r: the disk was read" % append)


def case_switch_off(args, work):
    """The word off after the drive switches the machine off after the
    status line, through the BIOS's APM (SeaBIOS's): QEMU ends by itself,
    from the floppy image and from seekrig.lnx alike; without it the
    machine stays on, halted."""
    disk = sparse_disk(work, 1000)
    expected = b"Drive not present or INT 13 Extensions not supported\r\n" + status_line(1)
    for what, line, asked in (("floppy", "0x85 off", True), ("floppy", "0x85", False), ("floppy", "0x85 offline", False),
                              ("kernel", "0x85 off", True), ("kernel", "0x85", False)):
        if what == "floppy":
            machine = Qemu(args, work, unattended_image(args, work, line), [disk])
        else:
            machine = Qemu(args, work, args.linux, [disk], boot="kernel", append=line)
        data = check_switch_off(machine, asked, "%s %r" % (what, line))
        check(data == expected, "%s %r: %r" % (what, line, data[-200:]))


def case_loader_files(args, work):
    """seekrig.lnx and seekrig.pxe carry the boot image's program part, the
    same bytes from the same offset (1 KiB) on; seekrig.lnx's header names
    the protocol's version 2.02 and the sectors after its first;
    seekrig.pxe holds the image's empty command line sector, which
    seekrig-boot-config sets and shows as the image's."""
    with open(args.image, "rb") as f:
        image = f.read()
    with open(args.linux, "rb") as f:
        linux = f.read()
    pxe = unattended_image(args, work, " 0x81 off", source=args.pxe)
    with open(pxe, "rb") as f:
        front = f.read()
    program = image[1024:1024 + len(linux) - 1024]
    check(len(linux) % 512 == 0 and program.rstrip(b"\0") and image[1024 + len(program):].strip(b"\0") == b"",
          "seekrig.lnx is %d bytes, not the front and the whole program part" % len(linux))
    check(linux[1024:] == program and front[1024:] == program, "the program part differs from the image's")
    check(linux[0x202:0x208] == b"HdrS\x02\x02" and linux[0x1f1] == len(linux) // 512 - 1 and linux[0x1fe:0x200] == b"\x55\xaa",
          "seekrig.lnx's header: %r" % linux[0x1f1:0x210])
    check(front[512:1024] == b"SEEKARGS\x09 0x81 off\r" + bytes(512 - 19), "seekrig.pxe's command line sector")
    check(front[510:512] != b"\x55\xaa", "seekrig.pxe carries a boot signature")
    r = subprocess.run([args.config, pxe], capture_output=True, timeout=30)
    check(r.returncode == 0 and r.stdout == b" 0x81 off\n", "seekrig-boot-config on seekrig.pxe: %r" % (r,))


def case_linux_as_disk(args, work):
    """seekrig.lnx written to a disk and booted by the BIOS, which loads
    its first sector alone, says what the file is for, and stops."""
    disk = os.path.join(work, "lnx.img")
    shutil.copyfile(args.linux, disk)
    data = settled_output(Qemu(args, work, disk, [], boot="disk"), "the front's line")
    check(data == b"seekrig: seekrig.lnx is started by a Linux loader (GRUB's linux16), not booted\r\n", "%r" % data[:200])


def escape_run(args, work, send):
    image = unattended_image(args, work, "0x80")
    disk = sparse_disk(work, 1000)
    machine = Qemu(args, work, image, [disk])
    try:
        machine.wait_for(lambda d: d.count(b"\n") >= 300, "300 lines")
        send(machine)
        data = machine.wait_for(ends_with_status, "status line after ESC")
    finally:
        machine.stop()
    text, status = one_run(data)
    check(status == 0, "status %d after ESC" % status)
    host, host_reads = Host(args, work).run("0x80", "(hd0) sim sectors=1000")
    lines = text.count(b"\n")
    check(text.endswith(b"\n"), "the last line is cut short")
    check(300 <= lines < MOVES, "%d lines: ESC did not end the run early" % lines)
    check(host.stdout.startswith(text), "the lines before ESC differ from the host program's")
    reads = machine.reads()
    check(reads == host_reads[:lines], "%d reads for %d lines, or other sectors" % (len(reads), lines))


def case_escape_serial(args, work):
    escape_run(args, work, lambda m: m.send_serial(b"\x1b"))


def case_escape_keyboard(args, work):
    escape_run(args, work, lambda m: m.monitor("sendkey esc"))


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


def interactive_run(args, work, boot, disks, send_key, expected_rows, run_drive, source=None):
    image = os.path.join(work, os.path.basename(source or args.image))
    shutil.copyfile(source or args.image, image)
    machine = Qemu(args, work, image, disks, boot=boot)
    try:
        data = machine.wait_for(lambda d: TABLE_END in d, "drive table")
        check(data.startswith(b"\r\nseekrig %s\r\n" % args.version.encode()), "the header: %r" % data[:40])
        check(table_rows(data) == expected_rows, "the table lists %r, not %r" % (table_rows(data), expected_rows))
        start = len(data)
        send_key(machine, "enter")
        machine.wait_for(lambda d: d[start:].count(b"\n") >= 200, "a run's first lines")
        send_key(machine, "esc")
        data = machine.wait_for(lambda d: d.count(TABLE_END) == 2, "the table again after the run")
        run = data[start:data.index(b"seekrig: status")]
        check(table_rows(data[start:]) == expected_rows, "after the run the table lists %r" % table_rows(data[start:]))
        check(data[start:].count(b"seekrig: status 0\r\n") == 1, "no status line 0 after the run")
        # Another key reboots: the table comes back with no run between.
        after = len(data)
        send_key(machine, "r")
        data = machine.wait_for(lambda d: d.count(TABLE_END) == 3, "the table after a reboot")
        check(b"seekrig: status" not in data[after:], "a run instead of a reboot")
        # A digit picks its drive, listed or not: 8Fh is not there.
        after = len(data)
        send_key(machine, "f")
        data = machine.wait_for(lambda d: d.count(TABLE_END) == 4, "the table after a run on 8Fh")
        check(data[after:].startswith(b"\r\nDrive not present or INT 13 Extensions not supported\r\n"
                                      b"seekrig: status 1\r\n\r\nseekrig "), "8Fh: %r" % data[after:after + 120])
    finally:
        machine.stop()
    host, _ = Host(args, work).run("0x%x" % run_drive, "0x%x sim sectors=1000" % run_drive)
    text = unix_text(run)
    check(text.startswith(b"\n"), "no blank line after the key")
    check(host.stdout.startswith(text[1:]) and text.count(b"\n") >= 200,
          "the run on %xh differs from the host program's" % run_drive)


def serial_key(machine, key):
    machine.send_serial({"enter": b"\r", "esc": b"\x1b", "r": b"r", "f": b"f"}[key])


def keyboard_key(machine, key):
    machine.monitor("sendkey " + {"enter": "ret", "esc": "esc", "r": "r", "f": "shift-f"}[key])


def case_table_floppy(args, work):
    """Booted from floppy (00h): the disk is 80h, no drive of the table is
    the boot drive; Enter takes 80h; keys from serial."""
    disk = sparse_disk(work, 1000)
    interactive_run(args, work, "floppy", [disk], serial_key,
                    {0x80: (1000, 512, False, b"512.00 KB")}, 0x80)


def case_table_hard_disk(args, work):
    """Booted from the image as 80h, the disk as 81h: 80h is marked as the
    boot drive; Enter takes 81h; keys from the keyboard."""
    disk = sparse_disk(work, 1000)
    interactive_run(args, work, "disk", [disk], keyboard_key,
                    {0x80: (2880, 512, True, b"1.47 MB"), 0x81: (1000, 512, False, b"512.00 KB")}, 0x81)


def case_table_sizes(args, work):
    """The table numbers drives 8Ah to 8Fh as its prompt does (8Ah), and
    shows each capacity in the largest decimal unit of which the drive has
    at least one, KB for the smallest: eleven disks, four IDE and seven
    virtio."""
    sizes = ((1, b"0.51 KB"), (1000, b"512.00 KB"), (1953, b"999.93 KB"), (1954, b"1.00 MB"),
             (1953124, b"999.99 MB"), (1953125, b"1.00 GB"), (1953124999, b"999.99 GB"),
             (1953125000, b"1.00 TB"), ((1 << 32) + 2048, b"2.19 TB"), (2880, b"1.47 MB"), (3000, b"1.53 MB"))
    disks = [sparse_disk(work, sectors, name="disk%d.img" % i) for i, (sectors, _) in enumerate(sizes)]
    data = waited_for(Qemu(args, work, args.image, disks[:4], virtio_disks=disks[4:]), lambda d: TABLE_END in d,
                      "drive table")
    expected = {0x80 + i: (sectors, 512, False, capacity) for i, (sectors, capacity) in enumerate(sizes)}
    check(table_rows(data) == expected, "the table lists %r, not %r" % (table_rows(data), expected))
    check(b"\r\n 8Ah " in data, "8Ah is not shown so: %r" % data)


def case_linux_table(args, work):
    """seekrig.lnx without a command line: its loader names no boot drive,
    so the table marks none and says so, Enter picks no drive, and a digit
    picks one."""
    disk = sparse_disk(work, 1000)
    machine = Qemu(args, work, args.linux, [disk], boot="kernel", append="")
    try:
        data = machine.wait_for(lambda d: TABLE_END in d, "drive table")
        check(table_rows(data) == {0x80: (1000, 512, False, b"512.00 KB")}, "the table lists %r" % table_rows(data))
        check(data.endswith(b"\r\n0-9, A-F: run on drive 80h-8Fh (the loader named no boot drive);\r\n" + TABLE_END),
              "the prompt: %r" % data[-160:])
        shown = len(data)
        machine.send_serial(b"\r")
        time.sleep(3)
        check(machine.output() == data, "Enter did something: %r" % machine.output()[shown:][:200])
        machine.send_serial(b"0")
        machine.wait_for(lambda d: d[shown:].count(b"\n") >= 50, "a run on 80h")
    finally:
        machine.stop()


def case_grub_bios(args, work):
    """The GRUB menu entries of the tree's /etc/grub.d script, as the
    distribution's grub-mkconfig makes them in a scratch root from
    GRUB_SEEKRIG_DRIVES (drive words that are no hard disk's number refused,
    the rest kept), each booted by GRUB for a BIOS (grub-mkstandalone, on
    SeaBIOS) from the disk that holds the installed files: the drive table,
    its loader naming no boot drive, and a run on 82h, the host program's
    text and reads."""
    grub_menu.need("grub-mkstandalone", "grub-mkconfig", "mkfs.ext2", "unshare")
    files = grub_menu.files_disk(work, [args.linux])
    menu, said = grub_menu.generated_menu(work, args.grub_script, args.images_dir, files,
                                          'GRUB_SEEKRIG_DRIVES="0x82 80 0x7f 0x82;reboot"\n')
    for word in ("'80'", "'0x7f'", "'0x82;reboot'"):
        check("GRUB_SEEKRIG_DRIVES: %s is not a drive number" % word in said, "%s not refused: %r" % (word, said))
    titles = re.findall(r"^menuentry '([^']*)'", menu, re.M)
    check(titles == ["seekrig: the drive table", "seekrig: play drive 0x82"], "the entries: %r" % titles)
    disk = sparse_disk(work, 1000)

    def booted(entry):
        return Qemu(args, work, grub_menu.grub_image(work, "i386-pc", menu, entry), [files, disk], boot="disk")

    data = waited_for(booted(0), lambda d: TABLE_END in d, "drive table")
    expected = {0x80: (2048, 512, False, b"1.04 MB"), 0x81: (32768, 512, False, b"16.77 MB"),
                0x82: (1000, 512, False, b"512.00 KB")}
    check(table_rows(data) == expected, "the table lists %r, not %r" % (table_rows(data), expected))
    check(b"(the loader named no boot drive)" in data, "the prompt: %r" % data[-160:])

    machine = booted(1)
    text, status = one_run(waited_for(machine, ends_with_status, "status line"))
    host, host_reads = Host(args, work).run("0x82", "0x82 sim sectors=1000")
    check(status == 0 and text == host.stdout, "the run on 82h differs from the host program's (status %d)" % status)
    reads = machine.reads()[-MOVES:]
    check(reads == host_reads, "QEMU's disks saw other reads than the host program made%s"
          % first_difference(reads, host_reads))


def case_network(args, work):
    """Booted from the network (QEMU's user network, its TFTP server, the
    NIC's iPXE ROM): seekrig.pxe as a plain PXE boot file, its command line
    set by seekrig-boot-config; seekrig.lnx through an iPXE script's kernel;
    and GRUB's network boot (grub-mknetdir), its drive from a file named
    after the machine's MAC address: each plays 80h as the host program
    does. seekrig.pxe without a command line shows the table, no drive
    marked as the boot drive."""
    tftp = os.path.join(work, "tftp")
    os.mkdir(tftp)
    disk = sparse_disk(work, 1000)
    host, host_reads = Host(args, work).run("0x80", "(hd0) sim sectors=1000")

    def booted(bootfile, line):
        if bootfile == "seekrig.pxe":
            unattended_image(args, tftp, line, source=args.pxe)
        elif bootfile.startswith("boot/grub"):
            grub_menu.network_folder(tftp, "i386-pc", "linux16 ($root)/seekrig.lnx")
            grub_menu.set_drive(tftp, NETWORK_MAC, line)
            shutil.copyfile(args.linux, os.path.join(tftp, "seekrig.lnx"))
        else:
            shutil.copyfile(args.linux, os.path.join(tftp, "seekrig.lnx"))
            with open(os.path.join(tftp, bootfile), "w") as f:
                f.write("#!ipxe\nkernel seekrig.lnx %s\nboot\n" % line)
        return Qemu(args, work, tftp, [disk], boot="network", append=bootfile)

    if shutil.which("grub-mknetdir") is None:
        raise Skip("grub-mknetdir is not installed")
    for bootfile in ("seekrig.pxe", "boot.ipxe", "boot/grub/i386-pc/core.0"):
        machine = booted(bootfile, "0x80")
        check_ends_with_run(waited_for(machine, ends_with_status, "status line"), host, bootfile)
        reads = machine.reads()
        check(reads == host_reads, "%s: other reads than the host program's%s" % (bootfile, first_difference(reads, host_reads)))

    data = waited_for(booted("seekrig.pxe", ""), lambda d: TABLE_END in d, "drive table")
    check(table_rows(data) == {0x80: (1000, 512, False, b"512.00 KB")}, "the table lists %r" % table_rows(data))
    check(b"(the loader named no boot drive)" in data, "the prompt: %r" % data[-160:])


def settled_output(machine, what):
    """All that the machine writes up to a line end and a second after; the
    machine is stopped."""
    try:
        machine.wait_for(lambda d: d.endswith(b"\r\n"), what, limit=60)
        time.sleep(1)
        return machine.output()
    finally:
        machine.stop()


def case_damaged_image(args, work):
    """A program part that does not match its checksum is not started: the
    boot sector says so, on the screen and COM1, and stops."""
    image = unattended_image(args, work, "0x80")
    with open(image, "r+b") as f:
        f.seek(2 * 512 + 100)
        byte = f.read(1)
        f.seek(2 * 512 + 100)
        f.write(bytes([byte[0] ^ 0x01]))
    disk = sparse_disk(work, 1000)
    machine = Qemu(args, work, image, [disk])
    data = settled_output(machine, "the boot sector's line")
    check(data == b"seekrig: the image is damaged (checksum)\r\n", "%r" % data[:200])
    check(machine.reads() == [], "the disk was read")


def case_config_tool(args, work):
    """seekrig-boot-config prints, sets and clears the command line in the
    image's second sector, and refuses what is not a boot image."""
    image = os.path.join(work, "seekrig-boot.img")
    shutil.copyfile(args.image, image)

    def tool(*arguments):
        return subprocess.run([args.config] + list(arguments), capture_output=True, timeout=30)

    def sector():
        with open(image, "rb") as f:
            f.seek(512)
            return f.read(512)

    r = tool(image)
    check(r.returncode == 0 and r.stdout == b"\n", "a fresh image: %r" % (r,))
    check(sector() == b"SEEKARGS\0\r" + bytes(502), "a fresh image's command line sector")
    with open(image, "rb") as f:
        whole = f.read()
    check(len(whole) == 1474560, "the image is %d bytes" % len(whole))
    check(whole[510:512] == b"\x55\xaa", "no boot signature")

    r = tool(image, " 0x81\tmore")
    check(r.returncode == 0 and r.stdout == b"" and r.stderr == b"", "set: %r" % (r,))
    check(sector() == b"SEEKARGS\x0a 0x81\tmore\r" + bytes(492), "the command line as a command tail")
    check(tool(image).stdout == b" 0x81\\x09more\n", "print after set: the tab shown escaped")
    with open(image, "rb") as f:
        now = f.read()
    check(now[1024:] == whole[1024:] and now[:512] == whole[:512], "set changed more than the sector")

    longest = "x" * 126
    check(tool(image, longest).returncode == 0 and tool(image).stdout == longest.encode() + b"\n", "126 characters")
    for bad, why in ((longest + "x", b"longer than 126"), ("a\rb", b"line end")):
        before = sector()
        r = tool(image, bad)
        check(r.returncode == 1 and why in r.stderr and r.stderr.startswith(b"seekrig-boot-config: "), "%r: %r" % (bad, r))
        check(sector() == before, "a refused command line changed the image")

    r = tool(image, "")
    check(r.returncode == 0 and sector() == b"SEEKARGS\0\r" + bytes(502), "clear")
    check(tool(image).stdout == b"\n", "print after clear")

    other = os.path.join(work, "other.img")
    with open(other, "wb") as f:
        f.write(bytes(4096))
    short = os.path.join(work, "short.img")
    with open(short, "wb") as f:
        f.write(b"SEEKARGS")
    for path, why in ((other, b"not a seekrig boot image"), (short, b"not a seekrig boot image"),
                      (os.path.join(work, "absent.img"), b"No such file")):
        for arguments in ((path,), (path, "0x80")):
            r = tool(*arguments)
            check(r.returncode == 1 and why in r.stderr, "%r: %r" % (arguments, r))
    with open(other, "rb") as f:
        check(f.read() == bytes(4096), "a file that is not an image was written")
    check(tool().returncode == 1, "no argument: the usage error's status, 1")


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


# ---- the USB image ----------------------------------------------------------

USB_SECTORS = 16384  # 8 MiB: the boot image's sectors, then the ESP from 1 MiB
ESP_FIRST = 2048
ESP_OFFSET = ESP_FIRST * 512


def serial_of_run(args, work, image, disks, boot):
    """The whole serial log of an unattended run, and the stopped machine."""
    machine = Qemu(args, work, image, disks, boot=boot)
    try:
        data = machine.wait_for(ends_with_status, "status line")
    finally:
        machine.stop()
    one_run(data)
    return data, machine


def case_usb_full(args, work):
    """The USB image booted as the first hard disk runs on the second
    (81h) what the floppy image runs on the same disk as 80h: the same
    serial log, byte for byte; the reads after the boot's own, of the image
    alone, are the host program's."""
    disk = sparse_disk(work, 1000)
    floppy = unattended_image(args, work, "0x80")
    floppy_log, _ = serial_of_run(args, work, floppy, [disk], "floppy")
    usb = unattended_image(args, work, "0x81", source=args.usb_image)
    usb_log, machine = serial_of_run(args, work, usb, [disk], "disk")
    check(usb_log == floppy_log, "the USB image's serial log differs from the floppy image's (%d, %d bytes)"
          % (len(usb_log), len(floppy_log)))
    check(usb_log.endswith(status_line(0)), "status: %r" % usb_log[-40:])
    _, host_reads = Host(args, work).run("0x81", "0x81 sim sectors=1000")
    reads = machine.reads_with_counts()
    boot, run = reads[:-MOVES], [sector for sector, _ in reads[-MOVES:]]
    check(run == host_reads, "QEMU's disks saw other reads than the host program made%s"
          % first_difference(run, host_reads))
    # The BIOS reads the boot sector; the boot sector, the command line
    # sector and the program (their count in the boot sector) at once.
    with open(usb, "rb") as f:
        load_sectors = int.from_bytes(f.read(512)[0x1aa:0x1ac], "little")
    boot_sectors = [sector + i for sector, count in boot for i in range(count)]
    check(boot_sectors == list(range(load_sectors + 1)), "the boot read %r, not LBA 0 to %d" % (boot, load_sectors))


def case_usb_table(args, work):
    """The USB image as the first hard disk lists itself, 8 MiB, as the boot
    drive, and the disk as 81h; Enter runs on 81h."""
    disk = sparse_disk(work, 1000)
    interactive_run(args, work, "disk", [disk], keyboard_key,
                    {0x80: (USB_SECTORS, 512, True, b"8.38 MB"), 0x81: (1000, 512, False, b"512.00 KB")}, 0x81,
                    source=args.usb_image)


def case_sector_size(args, work):
    """Booted from an NVMe disk of 4096-byte sectors, each image says that
    it needs 512-byte ones, and nothing more; the same disk of 512-byte
    sectors starts the program (which finds no drive 85h)."""
    for source in (args.image, args.usb_image):
        image = unattended_image(args, work, "0x85", source=source)
        with open(image, "r+b") as f:
            f.truncate(USB_SECTORS * 512)  # the floppy image on a stick
        for block_size, expected in (
                (4096, b"seekrig: the boot drive's sectors are not 512 bytes\r\n"),
                (512, b"Drive not present or INT 13 Extensions not supported\r\n" + status_line(1))):
            data = settled_output(Qemu(args, work, image, [], boot="nvme", block_size=block_size), "the first line")
            check(data == expected, "%s on %d-byte sectors: %r" % (os.path.basename(source), block_size, data[:200]))


def mtools(args, *command):
    r = subprocess.run(list(command), capture_output=True, timeout=30,
                       env=dict(os.environ, MTOOLS_NO_VFAT="1", MTOOLSRC="/dev/null"))
    check(r.returncode == 0, "%r: %r" % (command, r.stderr))
    return r.stdout


def esp(image):
    return "%s@@%d" % (image, ESP_OFFSET)


def command_sector(line):
    return b"SEEKARGS" + bytes([len(line)]) + line + b"\r" + bytes(512 - 10 - len(line))


def usb_copies(args, image):
    """The command line sector at LBA 1 and, as mtools reads it, the ESP's
    \\EFI\\SEEKRIG\\SEEKARGS."""
    with open(image, "rb") as f:
        f.seek(512)
        sector = f.read(512)
    return sector, mtools(args, "mtype", "-i", esp(image), "::EFI/SEEKRIG/SEEKARGS")


def case_usb_config_tool(args, work):
    """The USB image read back with other tools: sfdisk shows the one
    partition, the ESP, from 1 MiB; mtools the files in it. seekrig-boot-
    config sets and shows its command line, and writes both copies and
    nothing else; it refuses an image whose partition it cannot find its
    way in, and leaves it as it was."""
    image = os.path.join(work, "usb.img")
    shutil.copyfile(args.usb_image, image)

    def tool(*arguments):
        return subprocess.run([args.config] + list(arguments), capture_output=True, timeout=30)

    dump = subprocess.run([args.sfdisk, "--dump", image], capture_output=True, timeout=30)
    check(dump.returncode == 0, "sfdisk: %r" % dump.stderr)
    partitions = [line.split(b":", 1)[1].strip() for line in dump.stdout.splitlines() if line.startswith(image.encode())]
    check(partitions == [b"start=        2048, size=       14336, type=ef, bootable"], "sfdisk: %r" % dump.stdout)
    check(b"label: dos" in dump.stdout and b"sector-size: 512" in dump.stdout, "sfdisk: %r" % dump.stdout)
    for folder, name in (("::EFI/BOOT", b"::/EFI/BOOT/BOOTX64.EFI"), ("::EFI/SEEKRIG", b"::/EFI/SEEKRIG/SEEKARGS")):
        check(name in mtools(args, "mdir", "-b", "-i", esp(image), folder).split(), "mdir %s: no %r" % (folder, name))
    check(os.path.getsize(image) == USB_SECTORS * 512, "the image is %d bytes" % os.path.getsize(image))

    with open(image, "rb") as f:
        fresh = f.read()
    check(usb_copies(args, image) == (command_sector(b""),) * 2, "a fresh image's copies: %r" % (usb_copies(args, image),))
    r = tool(image)
    check(r.returncode == 0 and r.stdout == b"\n", "a fresh image: %r" % (r,))
    r = tool(image, " 0x81\tmore")
    check(r.returncode == 0 and r.stdout == b"" and r.stderr == b"", "set: %r" % (r,))
    check(usb_copies(args, image) == (command_sector(b" 0x81\tmore"),) * 2, "after set: %r" % (usb_copies(args, image),))
    check(tool(image).stdout == b" 0x81\\x09more\n", "print after set: the tab shown escaped")
    with open(image, "rb") as f:
        now = f.read()
    changed = sorted({i // 512 for i in range(0, len(now), 512) if now[i:i + 512] != fresh[i:i + 512]})
    check(changed[:1] == [1] and len(changed) == 2 and changed[1] >= ESP_FIRST, "set wrote sectors %r" % changed)
    r = tool(image, "")
    check(r.returncode == 0 and usb_copies(args, image) == (command_sector(b""),) * 2, "clear: %r" % (r,))

    # Copies that differ are not shown, and setting the line mends them.
    with open(image, "r+b") as f:
        f.seek(512)
        f.write(command_sector(b"0x80"))
    r = tool(image)
    check(r.returncode == 1 and b"differ" in r.stderr and r.stdout == b"", "differing copies shown: %r" % (r,))
    check(tool(image, "0x82").returncode == 0 and tool(image).stdout == b"0x82\n", "differing copies not mended")
    check(usb_copies(args, image) == (command_sector(b"0x82"),) * 2, "the mended copies")

    def rebuilt_as_fat12(path):
        contents = mtools(args, "mtype", "-i", esp(path), "::EFI/SEEKRIG/SEEKARGS")
        source = os.path.join(work, "SEEKARGS")
        with open(source, "wb") as f:
            f.write(contents)
        mtools(args, "mformat", "-i", esp(path), "-T", "14336", "-h", "255", "-s", "63", "-H", "2048", "-c", "8", "::")
        mtools(args, "mmd", "-i", esp(path), "::EFI", "::EFI/SEEKRIG")
        mtools(args, "mcopy", "-i", esp(path), source, "::EFI/SEEKRIG/SEEKARGS")

    def replaced(contents):
        def change(path):
            source = os.path.join(work, "replacement")
            with open(source, "wb") as f:
                f.write(contents)
            mtools(args, "mcopy", "-o", "-i", esp(path), source, "::EFI/SEEKRIG/SEEKARGS")
        return change

    def poked(offset, data):
        def change(path):
            with open(path, "r+b") as f:
                f.seek(offset)
                f.write(data)
        return change

    def chained_on(path):
        """The FAT says the file goes on in the next cluster."""
        cluster = int(mtools(args, "mshowfat", "-i", esp(path), "::EFI/SEEKRIG/SEEKARGS").split(b"<")[1].split(b">")[0])
        with open(path, "rb") as f:
            f.seek(ESP_OFFSET + 14)
            reserved = int.from_bytes(f.read(2), "little")
        poked(ESP_OFFSET + reserved * 512 + 2 * cluster, (cluster + 1).to_bytes(2, "little"))(path)

    def entry_pointing_outside(path):
        poked(command_file_entry(path) + 26, (0xfff0).to_bytes(2, "little"))(path)

    def folder_made_a_file(path):
        mtools(args, "mdeltree", "-i", esp(path), "::EFI/SEEKRIG")
        source = os.path.join(work, "SEEKRIG")
        with open(source, "wb") as f:
            f.write(bytes(512))
        mtools(args, "mcopy", "-i", esp(path), source, "::EFI/SEEKRIG")

    def boot_sector_fields(path):
        """The ESP's boot sector: sectors a cluster, the first data sector, and
        the total of sectors (the 16-bit field, which make_image fills)."""
        with open(path, "rb") as f:
            f.seek(ESP_OFFSET)
            b = f.read(512)
        word = lambda at: int.from_bytes(b[at:at + 2], "little")  # noqa: E731
        data = word(14) + b[16] * word(22) + (word(17) * 32 + 511) // 512
        return b[13], data, word(19)

    def command_file_entry(path):
        with open(path, "rb") as f:
            return f.read().index(b"SEEKARGS   \x20", ESP_OFFSET)  # the name, then the archive bit

    def command_file_cluster_end(path):
        """The byte of the image where the command file's cluster ends."""
        per_cluster, data, _ = boot_sector_fields(path)
        with open(path, "rb") as f:
            f.seek(command_file_entry(path) + 26)
            cluster = int.from_bytes(f.read(2), "little")
        return ESP_OFFSET + (data + (cluster - 1) * per_cluster) * 512

    def volume_of(clusters):
        """The boot sector's total of sectors made to hold that many clusters."""
        def change(path):
            per_cluster, data, _ = boot_sector_fields(path)
            poked(ESP_OFFSET + 19, (data + clusters * per_cluster).to_bytes(2, "little"))(path)
        return change

    def partition_ending(less):
        """The MBR's partition made to end `less` sectors before the command
        file's cluster does."""
        def change(path):
            sectors = command_file_cluster_end(path) // 512 - less - ESP_FIRST
            poked(446 + 12, sectors.to_bytes(4, "little"))(path)
        return change

    def file_past_a_smaller_volume(path):
        """A volume of 4100 clusters, well inside the partition, and the file
        in the first cluster past its end."""
        volume_of(4100)(path)
        poked(command_file_entry(path) + 26, (4100 + 2).to_bytes(2, "little"))(path)

    def stale_entry_after_the_end(path):
        """The entry moved two slots on, its own slot made the folder's end."""
        at = command_file_entry(path)
        with open(path, "rb") as f:
            f.seek(at)
            entry = f.read(32)
        poked(at + 64, entry)(path)
        poked(at, b"\0")(path)

    # Kept: the edges that must still be taken, set and read back.
    for what, change in (("a volume of 4085 clusters, the fewest of FAT16", volume_of(4085)),
                         ("the partition ending where the file's cluster ends", partition_ending(0))):
        shutil.copyfile(args.usb_image, image)
        change(image)
        r = tool(image, "0x83")
        check(r.returncode == 0 and r.stderr == b"", "%s: set: %r" % (what, r))
        r = tool(image)
        check(r.returncode == 0 and r.stdout == b"0x83\n", "%s: print: %r" % (what, r))

    refusals = (
        ("the file deleted", lambda path: mtools(args, "mdel", "-i", esp(path), "::EFI/SEEKRIG/SEEKARGS"),
         b"has no \\EFI\\SEEKRIG\\SEEKARGS"),
        ("\\EFI\\SEEKRIG gone", lambda path: mtools(args, "mdeltree", "-i", esp(path), "::EFI/SEEKRIG"),
         b"has no \\EFI\\SEEKRIG"),
        ("a file of 1024 bytes", replaced(command_sector(b"0x80") * 2), b"is not 512 bytes"),
        ("a file of 512 other bytes", replaced(bytes(512)), b"holds no command line"),
        ("the file in two clusters", chained_on, b"more than one cluster"),
        ("the file's cluster outside", entry_pointing_outside, b"its \\EFI\\SEEKRIG\\SEEKARGS points outside"),
        ("\\EFI\\SEEKRIG a file", folder_made_a_file, b"its \\EFI\\SEEKRIG is not a directory"),
        ("FAT12 in the partition", rebuilt_as_fat12, b"is not FAT16"),
        ("no file system", poked(ESP_OFFSET + 510, b"\0\0"), b"holds no FAT file system"),
        ("a partition of another type", poked(446 + 4, b"\x0c"), b"not a seekrig boot image"),
        ("the partition elsewhere", poked(446 + 8, (4096).to_bytes(4, "little")), b"not a seekrig boot image"),
        ("the image cut short", lambda path: os.truncate(path, ESP_OFFSET + 64 * 512), b"the image ends inside"),
        ("the image cut after the file's cluster, inside the volume",
         lambda path: os.truncate(path, command_file_cluster_end(path)), b"the image ends inside"),
        ("a partition of 16 sectors", poked(446 + 12, (16).to_bytes(4, "little")), b"points outside the partition"),
        ("the partition ending a sector inside the file's cluster", partition_ending(1),
         b"its \\EFI\\SEEKRIG\\SEEKARGS points outside the partition"),
        ("the file one cluster past the volume", file_past_a_smaller_volume,
         b"its \\EFI\\SEEKRIG\\SEEKARGS points outside the partition"),
        ("a volume of 4084 clusters", volume_of(4084), b"is not FAT16"),
        ("a stale entry after the folder's end", stale_entry_after_the_end, b"has no \\EFI\\SEEKRIG\\SEEKARGS"),
    )
    for what, change, why in refusals:
        shutil.copyfile(args.usb_image, image)
        change(image)
        with open(image, "rb") as f:
            before = f.read()
        for arguments in ((image,), (image, "0x81")):
            r = tool(*arguments)
            check(r.returncode == 1 and r.stdout == b"" and r.stderr.startswith(b"seekrig-boot-config: ") and why in r.stderr,
                  "%s: %r: %r" % (what, arguments[1:], r))
        with open(image, "rb") as f:
            check(f.read() == before, "%s: the refused image was written" % what)

    # Under a file size limit (ulimit -f) below the partition the copy for
    # UEFI cannot be written: one line, status 1, and the image as it was,
    # the first copy put back; not the tool ended by SIGXFSZ between its
    # two writes, the copies left differing.
    shutil.copyfile(args.usb_image, image)
    with open(image, "rb") as f:
        before = f.read()
    r = subprocess.run(["sh", "-c", 'ulimit -f 1000 && exec "$0" "$1" 0x81', args.config, image], capture_output=True,
                       timeout=30)
    check(r.returncode == 1 and r.stdout == b"" and
          r.stderr == b"seekrig-boot-config: " + image.encode() + b": File too large\n", "under ulimit -f: %r" % (r,))
    with open(image, "rb") as f:
        check(f.read() == before, "under ulimit -f: the image was changed")


def case_usb_layout_uefi(args, work):
    """OVMF boots the test image's ESP through the MBR's table, and its
    application reads through the firmware's FAT driver the command line
    that seekrig-boot-config wrote."""
    for line in ("0x81 more", ""):
        image = unattended_image(args, work, line, source=args.probe_image)
        variables = os.path.join(work, "vars.fd")
        shutil.copyfile(args.ovmf_vars, variables)
        serial = os.path.join(work, "ovmf.log")
        command = [args.qemu64, "-accel", "tcg", "-m", "256", "-display", "none", "-no-reboot", "-nodefaults",
                   "-serial", "file:" + serial,
                   "-drive", "if=pflash,format=raw,readonly=on,file=" + args.ovmf,
                   "-drive", "if=pflash,format=raw,file=" + variables,
                   "-drive", "file=%s,if=ide,format=raw,snapshot=on" % image]
        try:
            r = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_LIMIT,
                               preexec_fn=die_with_parent)
        except subprocess.TimeoutExpired:
            raise Failure("OVMF did not power off within %d s" % RUN_LIMIT)
        with open(serial, "rb") as f:
            log = f.read()
        if r.returncode != 0 and not log:
            raise Skip("QEMU with OVMF cannot start: %r" % r.stderr)
        found = re.findall(rb"probe: (.*?)\r\n", log)
        check(found == [b"[" + line.encode() + b"]"], "%r: the application printed %r; the log ends %r"
              % (line, found, log[-300:]))


CASES = {name[5:]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    for option in ("image", "config", "seekrig", "traced", "version"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--qemu", default=shutil.which("qemu-system-i386") or shutil.which("qemu-system-x86_64"))
    parser.add_argument("--bochs", default=shutil.which("bochs"))
    parser.add_argument("--linux", help="seekrig.lnx")
    parser.add_argument("--pxe", help="seekrig.pxe")
    parser.add_argument("--grub-script", help="the /etc/grub.d script, as configured")
    parser.add_argument("--images-dir", help="where the script looks for the installed files")
    for option in ("usb-image", "probe-image", "qemu64", "ovmf", "ovmf-vars", "sfdisk"):
        parser.add_argument("--" + option)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()

    def case(work):
        if not args.qemu and args.case not in ("bochs_full", "config_tool", "loader_files"):
            raise Skip("QEMU is not installed")
        CASES[args.case](args, work)

    return run_case(case, "seekrig-boot-")


if __name__ == "__main__":
    sys.exit(main())
