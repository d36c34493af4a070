# SPDX-License-Identifier: MIT
"""The boot image's program started by what a PC already has: seekrig.lnx
from QEMU's Linux loader and from GRUB, seekrig.pxe from the network, the
loader's command line, and the machine switched off by `off`."""
import os
import re
import shutil
import subprocess
import time

from emulated_pc import (Host, MOVES, Skip, check, check_ends_with_run, check_switch_off, ends_with_status,
                         first_difference, one_run, sparse_disk, table_rows, waited_for)
import grub_menu
from boot_pc import NETWORK_MAC, Qemu, TABLE_END, full_run, settled_output, status_line, unattended_image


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
