# SPDX-License-Identifier: MIT
"""What the boot tier's cases share: a PC in QEMU with SeaBIOS, an image
with its command line set, an unattended run to its status line and a
whole one against the host program, the drive table's runs with keys."""
import os
import re
import shutil
import subprocess
import time

from emulated_pc import (Host, MOVES, SerialMachine, check, ends_with_status, first_difference, one_run, sparse_disk,
                         table_rows, unix_text)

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


def settled_output(machine, what):
    """All that the machine writes up to a line end and a second after; the
    machine is stopped."""
    try:
        machine.wait_for(lambda d: d.endswith(b"\r\n"), what, limit=60)
        time.sleep(1)
        return machine.output()
    finally:
        machine.stop()
