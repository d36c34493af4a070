#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""seekrig.efi on UEFI: QEMU (TCG) with OVMF, booted from a copy of the USB
image (which holds it as \\EFI\\BOOT\\BOOTX64.EFI) on a USB stick, against the
host program on simulated drives of the same size.

  uefi_test.py --efi EFI --usb-image IMG --config TOOL --sfdisk SFDISK
               --seekrig BIN --traced BIN --version V
               --code OVMF_CODE --vars OVMF_VARS [--qemu QEMU]
               [--efi32 EFI --code32 OVMF32_CODE --vars32 OVMF32_VARS] CASE

Ends with 0 when the case holds, 1 when it does not, and 77 (skipped) only
when the emulator cannot start at all. SEEKRIG_TEST_MOVES in the
environment is the number of moves in a whole run.
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from emulated_pc import (MOVES, RUN_LIMIT, Host, SerialMachine, Skip, check, check_ends_with_run,  # noqa: E402
                         check_escape_run, check_switch_off, ends_with_status, failing_sectors, first_difference,
                         one_run, press_escape, run_case, sparse_disk, table_rows, unix_text, waited_for,
                         while_stopped)

import grub_menu  # noqa: E402

TABLE_END = b"R: restart the machine\r\n"
NETWORK_MAC = "52:54:00:5e:ec:01"
LARGE = (1 << 32) + 4096  # sectors: past what a 32-bit sector address reaches

# Each controller: the machine it sits in, the QEMU options that attach a
# disk to it, and the trace event of its reads with the pattern that takes
# the first sector and the count (in the disk's own sectors) from a line.
CONTROLLERS = {
    "ide": ("pc", "-drive if=none,id={id},file={file},format=raw{snap} -device ide-hd,drive={id},bus=ide.0",
            "ide_dma_cb", r"ide_dma_cb IDEState 0x[0-9a-f]+; sector_num=(\d+) n=(\d+) cmd=DMA READ"),
    "ahci": ("q35", "-drive if=none,id={id},file={file},format=raw{snap} -device ide-hd,drive={id},bus=ide.0",
             "ide_dma_cb", r"ide_dma_cb IDEState 0x[0-9a-f]+; sector_num=(\d+) n=(\d+) cmd=DMA READ"),
    "virtio": ("q35", "-drive if=none,id={id},file={file},format=raw{snap} -device virtio-blk-pci,drive={id}",
               "virtio_blk_handle_read", r"virtio_blk_handle_read vdev 0x[0-9a-f]+ req 0x[0-9a-f]+ sector (\d+) nsectors (\d+)"),
    "nvme": ("q35", "-drive if=none,id={id},file={file},format=raw{snap} -device nvme,drive={id},serial=seekrig{id}"
             ",logical_block_size={block},physical_block_size={block}",
             "pci_nvme_read", r"pci_nvme_read cid \d+ nsid \d+ nlb (\d+) count \d+ lba 0x([0-9a-f]+)"),
    # A CD-ROM drive, whose medium the monitor's "change" swaps; its
    # reads are not traced by sector.
    "cd": ("q35", "-drive if=none,id={id},file={file},format=raw,media=cdrom,readonly=on -device ide-cd,drive={id},bus=ide.0",
           "ide_atapi_cmd_read", r"$^"),
}


def stick(args, work, command_line=""):
    """A copy of the USB image as a user writes it to a stick, its command
    line set as a user sets it, with seekrig-boot-config."""
    path = os.path.join(work, os.path.basename(args.usb_image))
    shutil.copyfile(args.usb_image, path)
    subprocess.run([args.config, path, command_line], check=True)
    return path


def shell_stick(args, work, script, command_line=""):
    """A copy of the USB image whose EFI system partition holds the UEFI
    program as \\SEEKRIG.EFI, not \\EFI\\BOOT\\BOOTX64.EFI, so that the
    firmware finds nothing to boot on it and starts its shell, and the
    shell's startup.nsh (UCS-2, as the shell reads a script that is not
    ASCII, when it holds a character that is not). The partition is where
    the image's table says."""
    path = stick(args, work, command_line)
    table = json.loads(subprocess.run([args.sfdisk, "--json", path], capture_output=True, check=True).stdout)
    esp = [p for p in table["partitiontable"]["partitions"] if p["type"] == "ef"]
    check(len(esp) == 1, "the image's partition table: %r" % table)
    partition = "%s@@%d" % (path, esp[0]["start"] * table["partitiontable"]["sectorsize"])

    def mtools(*command):
        subprocess.run(list(command[:1]) + ["-i", partition] + list(command[1:]), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       env=dict(os.environ, MTOOLS_NO_VFAT="1", MTOOLSRC="/dev/null"))

    mtools("mmove", "::/EFI/BOOT/BOOTX64.EFI", "::/SEEKRIG.EFI")
    source = os.path.join(work, "STARTUP.NSH")
    script = script.replace("\n", "\r\n")
    with open(source, "wb") as f:
        f.write(script.encode("ascii") if script.isascii() else b"\xff\xfe" + script.encode("utf-16-le"))
    mtools("mcopy", source, "::/STARTUP.NSH")
    return path


class Machine(SerialMachine):
    """A PC in QEMU with OVMF: the stick on USB as the device to boot, the
    disks on one controller after it; serial and monitor on sockets, the
    controller's reads traced."""

    def __init__(self, args, work, stick, disks, controller="virtio", block=512, writable=False, blkdebug=None,
                 ia32=False, bootable=0, network=None):
        self.controller = controller
        self.block = block
        self.trace_path = os.path.join(work, "qemu.trace")
        serial_path = os.path.join(work, "serial.sock")
        monitor_path = os.path.join(work, "monitor.sock")
        variables = os.path.join(work, "vars.fd")
        machine, attach, event, _ = CONTROLLERS[controller]
        code, firmware = args.code, []
        if ia32:
            # The 32-bit firmware is the Secure Boot build, whose variables
            # only SMM may write: q35 with SMM, its flash secure.
            check(args.code32 and args.vars32, "the 32-bit firmware is not given (--code32, --vars32)")
            check(machine == "q35", "the 32-bit firmware wants q35")
            machine, code = "q35,smm=on", args.code32
            firmware = ["-global", "driver=cfi.pflash01,property=secure,value=on"]
        shutil.copyfile(args.vars32 if ia32 else args.vars, variables)
        command = [args.qemu, "-machine", machine, "-accel", "tcg", "-m", "256", "-display", "none",
                   "-no-reboot", "-nodefaults"] + firmware + [
                   "-drive", "if=pflash,format=raw,readonly=on,file=" + code,
                   "-drive", "if=pflash,format=raw,file=" + variables,
                   "-chardev", "socket,id=com1,path=%s,server=on,wait=on" % serial_path,
                   "-serial", "chardev:com1",
                   "-monitor", "unix:%s,server=on,wait=off" % monitor_path,
                   "-trace", event, "-D", self.trace_path]
        if network:
            # Booted from QEMU's user network, its TFTP folder and the boot
            # file that its DHCP names, through the NIC's iPXE ROM.
            command += ["-netdev", "user,id=net,tftp=%s,bootfile=%s" % network,
                        "-device", "e1000,netdev=net,bootindex=1,mac=" + NETWORK_MAC]
        else:
            command += ["-device", "qemu-xhci", "-drive", "if=none,id=stick,file=%s,format=raw,snapshot=on" % stick,
                        "-device", "usb-storage,drive=stick,bootindex=1"]
        for index, disk in enumerate(disks):
            file = disk
            if blkdebug and index == 0:
                file = "blkdebug:%s:%s" % (blkdebug, disk)
            options = attach.format(id="d%d" % index, file=file, block=block,
                                    snap="" if writable else ",snapshot=on")
            options = options.replace("bus=ide.0", "bus=ide.%d" % index)  # a bus a disk
            if index < bootable:
                # In the boot order after the stick: OVMF connects only the
                # devices that the order names, and GRUB connects none.
                options += ",bootindex=%d" % (index + 2)
            command += options.split()
        super().__init__(command, serial_path, monitor_path)

    def reads(self):
        """The first sector and the count of every read of the disks, in the
        disks' own sectors, in the order the controller saw them."""
        pattern = re.compile(CONTROLLERS[self.controller][3])
        sectors = []
        with open(self.trace_path) as f:
            for line in f:
                m = pattern.search(line)
                if not m:
                    continue
                if self.controller == "nvme":
                    count, first = int(m.group(1)), int(m.group(2), 16)
                else:
                    first, count = int(m.group(1)), int(m.group(2))
                sectors.append((first, count))
        return sectors


def program_text(data):
    """What the firmware's boot manager writes before it starts the
    application is left out: everything up to its line that says so."""
    m = None
    for m in re.finditer(rb"BdsDxe: starting [^\r\n]*\r\n", data):
        pass
    check(m is not None, "the boot manager never started the stick: %r" % data[-300:])
    return data[m.end():]


def check_reads(reads, host_reads):
    """The controller's last reads are the host program's, read for read;
    before them come only the firmware's own, a few dozen at most."""
    firmware = len(reads) - len(host_reads)
    check(0 <= firmware <= 64, "%d reads on the controller for the host's %d" % (len(reads), len(host_reads)))
    program = reads[firmware:]
    check(all(count == 1 for _, count in program), "a read of more than one sector among the program's")
    sectors = [first for first, _ in program]
    check(sectors == host_reads, "the controller saw other reads than the host program made%s"
          % first_difference(sectors, host_reads))


# ---- the cases -------------------------------------------------------------

def full_run(args, work, controller, sectors, block=512, writable=False, ia32=False):
    """An unattended run on 81h (80h is the stick), a disk of that many
    sectors on the controller: the text and every read as the host program
    gives them, for a simulated drive of the same size. On 32-bit firmware
    (ia32) what runs is the stick's BOOTIA32.EFI."""
    stick_image = stick(args, work, "0x81")
    disk = sparse_disk(work, sectors, block)
    before = None
    if writable:
        # Content that a write of any sector would change.
        with open(disk, "wb") as f:
            f.write(os.urandom(sectors * block))
        with open(disk, "rb") as f:
            before = hashlib.sha256(f.read()).hexdigest()
    machine = Machine(args, work, stick_image, [disk], controller, block, writable, ia32=ia32)
    try:
        data = machine.wait_for(ends_with_status, "status line")
    finally:
        machine.stop()
    text, status = one_run(program_text(data))
    host, host_reads = Host(args, work).run("0x81", "0x81 sim sectors=%d sector-size=%d" % (sectors, block))
    check(host.returncode == 0 and host.stderr == b"", "the host program failed: %r" % host.stderr)
    check(status == 0, "status %d" % status)
    check(text == host.stdout, "the serial text differs from the host program's standard output")
    check(len(host_reads) == MOVES, "the host made %d reads" % len(host_reads))
    check_reads(machine.reads(), host_reads)
    if writable:
        with open(disk, "rb") as f:
            check(hashlib.sha256(f.read()).hexdigest() == before, "the disk changed")


def case_ide_small(args, work):
    full_run(args, work, "ide", 1008)


def case_ahci_small(args, work):
    full_run(args, work, "ahci", 1008)


def case_ahci_large(args, work):
    full_run(args, work, "ahci", LARGE)


def case_virtio_small(args, work):
    full_run(args, work, "virtio", 1008)


def case_virtio_large(args, work):
    full_run(args, work, "virtio", LARGE)


def case_nvme_small_writable(args, work):
    """Attached writable, not in snapshot mode, and filled: unchanged after."""
    full_run(args, work, "nvme", 1008, writable=True)


def case_nvme_large(args, work):
    full_run(args, work, "nvme", LARGE)


def case_nvme_4096(args, work):
    full_run(args, work, "nvme", 1008, block=4096)


def case_ia32_virtio_large(args, work):
    """A 32-bit program on a disk whose sectors a 32-bit word cannot count."""
    full_run(args, work, "virtio", LARGE, ia32=True)


def case_failing_reads(args, work):
    """Sectors 0 and 499 fail on the disk: the firmware reports a device
    error for each failed read, whose status line shows after the move's
    line, and the run goes on, as the host program's for a drive whose
    sectors fail with that status."""
    bad = (0, 499)
    status_text = b"10 Uncorrectable CRC or ECC error on read\n"
    stick_image = stick(args, work, "0x81")
    disk = sparse_disk(work, 1008)
    rules = failing_sectors(work, bad)
    machine = Machine(args, work, stick_image, [disk], "virtio", blkdebug=rules)
    try:
        data = machine.wait_for(ends_with_status, "status line")
    finally:
        machine.stop()
    text, status = one_run(program_text(data))
    host, host_reads = Host(args, work).run(
        "0x81", "0x81 sim sectors=1008 " + " ".join("bad=%d-%d:0x10" % (s, s) for s in bad))
    failed = sum(1 for r in host_reads if r in bad)
    check(failed > 0 and host.stderr == status_text * failed, "the host program's reads do not fail as meant")
    # A console shows each status line after the line of its move.
    lines = host.stdout.split(b"\n")[:-1]
    expected = b"".join(line + b"\n" + (status_text if sector in bad else b"") for line, sector in zip(lines, host_reads))
    check(status == 0, "status %d" % status)
    check(text.count(status_text) == failed, "%d failed reads shown, not %d" % (text.count(status_text), failed))
    check(text == expected, "the serial text differs from the host program's, status lines in place")


def case_media_changed(args, work):
    """A disc changed in the CD-ROM drive under a run (the machine stopped
    after 300 moves, the monitor's "change", the machine started again):
    the firmware fails every read after it with EFI_MEDIA_CHANGED, which
    the program shows as the BIOS's "disk changed", 06h, a status line
    after each move's line, and the run goes on to its end with status 0.
    The first read or two after the change may find the drive taking the
    new disc, a device error (10h) or no medium (31h)."""
    stick_image = stick(args, work, "0x81")
    disc = sparse_disk(work, 1008, 2048, "disc.iso")
    other = sparse_disk(work, 1008, 2048, "other.iso")
    machine = Machine(args, work, stick_image, [disc], "cd", 2048)
    before, data = while_stopped(machine, lambda m: m.monitor("change d0 %s raw" % other), program_text_lines)
    text, status = one_run(program_text(data))
    check(status == 0, "status %d" % status)
    host, _ = Host(args, work).run("0x81", "0x81 sim sectors=1008 sector-size=2048")
    changed = b"06 Failure on INT 13\n"
    trace = [line + b"\n" for line in text.split(b"\n")[:-1]]
    statuses = [line for line in trace if not line.startswith(b" ") and not line.startswith(b"#") and line != b"\n"]
    check(changed in statuses, "no read failed with %r after the disc was changed" % changed)
    first = statuses.index(changed)
    taking = {b"10 Uncorrectable CRC or ECC error on read\n", b"31 No media in drive\n"}
    check(first <= 3 and set(statuses[:first]) <= taking, "before the first %r: %r" % (changed, statuses[:first]))
    check(set(statuses[first:]) == {changed}, "after the first %r: %r" % (changed, sorted(set(statuses[first:]))))
    positions = [line for line in trace if line not in statuses]
    check(b"".join(positions) == host.stdout, "the position lines differ from the host program's")
    # The reads before the change, up to the move under way then, found
    # the disc that the drives were found on.
    check(changed not in b"".join(trace[:before - 1]), "a read failed before the disc was changed")


def escape_run(args, work, send):
    """ESC, as send(machine) gives it, ends the run after the move that is
    under way when it comes. The machine is stopped for the key to arrive
    and started again, so that the count of the moves after it does not
    depend on how fast the emulator runs: none, or the one move whose poll
    had passed."""
    stick_image = stick(args, work, "0x81")
    disk = sparse_disk(work, 1008)
    machine = Machine(args, work, stick_image, [disk], "virtio")
    before, data = while_stopped(machine, send, program_text_lines)
    text, status = one_run(program_text(data))
    host, host_reads = Host(args, work).run("0x81", "0x81 sim sectors=1008")
    lines = check_escape_run(before, text, status, host.stdout)
    check_reads(machine.reads(), host_reads[:lines])


def case_escape_serial(args, work):
    """ESC as a byte on the serial port."""
    escape_run(args, work, lambda machine: machine.send_serial(b"\x1b"))


def case_escape_keyboard(args, work):
    """ESC from the PS/2 keyboard, which the firmware hands to the program
    through its text input; nothing is sent on the serial port."""
    escape_run(args, work, press_escape)


def program_text_lines(data):
    m = None
    for m in re.finditer(rb"BdsDxe: starting [^\r\n]*\r\n", data):
        pass
    return 0 if m is None else data[m.end():].count(b"\n")


def case_table(args, work):
    """No command line on the stick: the drive table, the stick 80h and
    marked as the boot drive, two disks after it; Enter runs on the first
    that is not the stick, ESC ends that run and the table comes back."""
    stick_image = stick(args, work)
    disks = [sparse_disk(work, 1008, name="disk0.img"), sparse_disk(work, LARGE, name="disk1.img")]
    machine = Machine(args, work, stick_image, disks, "ahci")
    try:
        data = machine.wait_for(lambda d: TABLE_END in d, "drive table")
        text = program_text(data)
        check(text.startswith(b"\r\nseekrig %s\r\n" % args.version.encode()), "the header: %r" % text[:40])
        expected = {0x80: (os.path.getsize(stick_image) // 512, 512, True, b"8.38 MB"),
                    0x81: (1008, 512, False, b"516.09 KB"), 0x82: (LARGE, 512, False, b"2.19 TB")}
        check(table_rows(text) == expected, "the table lists %r, not %r" % (table_rows(text), expected))
        start = len(data)
        machine.send_serial(b"\r")
        machine.wait_for(lambda d: d[start:].count(b"\n") >= 200, "a run's first lines")
        machine.send_serial(b"\x1b")
        data = machine.wait_for(lambda d: d.count(TABLE_END) == 2, "the table again after the run")
        run = data[start:data.index(b"seekrig: status", start)]
        # The run ended by ESC, through the program's exit(): what the table
        # keeps in registers across it holds.
        again = table_rows(data[start:])
        check(again == expected, "after the run the table lists %r, not %r" % (again, expected))
        check(data[start:].count(b"seekrig: status 0\r\n") == 1, "no status line 0 after the run")
    finally:
        machine.stop()
    host, _ = Host(args, work).run("0x81", "0x81 sim sectors=1008")
    text = unix_text(run)
    check(text.startswith(b"\n"), "no blank line after the key")
    check(host.stdout.startswith(text[1:]) and text.count(b"\n") >= 200, "the run on 81h differs from the host program's")
    check(text.count(b"\n") - 1 < MOVES, "ESC did not end the run on 81h early")


def shell_session(args, work, script, command_line=""):
    """The serial text of a session of the firmware's shell that runs the
    script and switches the machine off (its last command, reset -s)."""
    stick_image = shell_stick(args, work, script, command_line)
    disk = sparse_disk(work, 1008)
    machine = Machine(args, work, stick_image, [disk], "virtio")
    try:
        machine.wait_for(lambda d: b" seconds to skip " in d, "the shell's count-down")
        machine.send_serial(b"\r")  # no need to wait for the count-down
        machine.wait_for(lambda d: b"reset -s" in d, "the script's end")
        machine.process.wait(RUN_LIMIT)  # the shell switches the machine off
        return machine.output()
    finally:
        machine.stop()


def case_shell(args, work):
    """From the firmware's UEFI shell (startup.nsh): the argument reaches
    the program, its output the console, and its status the shell."""
    script = ("fs0:\n"
              "seekrig.efi 0x81\n"
              "echo \"ended with %lasterror%\"\n"
              "seekrig.efi 0x85\n"
              "echo \"ended with %lasterror%\"\n"
              "reset -s\n")
    data = shell_session(args, work, script)

    def run_text(command):
        echo = b"seekrig.efi " + command + b"\r\n"
        check(echo in data, "the shell never ran %r" % echo)
        start = data.index(echo) + len(echo)
        return data[start:data.index(b"\x1b", start)]

    host, _ = Host(args, work).run("0x81", "0x81 sim sectors=1008")
    check(unix_text(run_text(b"0x81")) == host.stdout, "the run on 81h differs from the host program's")
    check(run_text(b"0x85") == b"Drive not present or INT 13 Extensions not supported\r\n",
          "on 85h: %r" % run_text(b"0x85"))
    statuses = re.findall(rb"\nended with (\S+)\r", data)
    check(statuses == [b"0x0", b"0x1"], "the shell saw the statuses %r" % statuses)


def case_shell_command_lines(args, work):
    """From the shell the typed line is the line, whatever it holds: a
    character that is not ASCII is taken as DOS takes one, and the first
    argument is the drive; a tail of 126 characters is taken, one of 127
    refused in one line. Each ends with status 1 to the shell and no status
    line of the program's own, and none runs the stick's SEEKARGS, which
    names another drive."""
    no_drive = b"Drive not present or INT 13 Extensions not supported"
    refused = b"seekrig: the command line is longer than 126 characters"
    cases = (("seekrig.efi 0x85 \u00e9", no_drive),
             ("seekrig.efi" + " " * 122 + "0x85", no_drive),   # the tail: 126 characters
             ("seekrig.efi" + " " * 123 + "0x85", refused))    # 127
    script = "fs0:\n" + "".join(command + "\necho \"ended with %lasterror%\"\n" for command, _ in cases) + "reset -s\n"
    data = shell_session(args, work, script, command_line="0x81")
    said = re.findall(rb"(%s|%s|seekrig: status \d+)\r\n" % (re.escape(no_drive), re.escape(refused)), data)
    check(said == [expected for _, expected in cases], "the program said %r" % said)
    statuses = re.findall(rb"\nended with (\S+)\r", data)
    check(statuses == [b"0x1"] * len(cases), "the shell saw the statuses %r" % statuses)


def case_switch_off(args, work):
    """The word off after the drive switches the machine off after the
    status line (ResetSystem): QEMU ends by itself; without it the program
    waits for a key."""
    disk = sparse_disk(work, 1008)
    for line, asked in (("0x85 off", True), ("0x85", False)):
        data = check_switch_off(Machine(args, work, stick(args, work, line), [disk], "virtio"), asked, repr(line))
        check(one_run(program_text(data)) == (b"Drive not present or INT 13 Extensions not supported\n", 1), "%r: %r" % (line, data[-200:]))


def case_grub(args, work):
    """The GRUB menu entries of the tree's /etc/grub.d script, made by the
    distribution's grub-mkconfig in a scratch root, booted by GRUB for
    x86-64 UEFI (grub-mkstandalone, the stick's BOOTX64.EFI) on OVMF, the
    installed files on a disk of their own (81h): chainloader with nothing
    shows the table, that disk marked as the boot drive; with 0x82 (the
    generated entry) and with seekrig 0x82 (a name first, by hand) it plays
    82h as the host program does, and ends with its status line; with
    0x85 off it switches the machine off."""
    grub_menu.need("grub-mkstandalone", "grub-mkconfig", "mkfs.ext2", "unshare")
    files = grub_menu.files_disk(work, [args.efi] + ([args.efi32] if args.efi32 else []))
    menu, _ = grub_menu.generated_menu(work, args.grub_script, args.images_dir, files, 'GRUB_SEEKRIG_DRIVES="0x82"\n')
    titles = re.findall(r"^menuentry '([^']*)'", menu, re.M)
    check(titles == ["seekrig: the drive table", "seekrig: play drive 0x82"], "the entries: %r" % titles)
    by_hand = "".join("menuentry '%s' {\n\tinsmod ext2\n\tsearch --no-floppy --fs-uuid --set=root %s\n"
                      "\tchainloader /seekrig.efi %s\n}\n" % (line, grub_menu.FILES_UUID, line)
                      for line in ("seekrig 0x82", "0x85 off"))
    disk = sparse_disk(work, 1008)
    host, host_reads = Host(args, work).run("0x82", "0x82 sim sectors=1008")

    def booted(entry):
        stick_image = stick(args, work)
        efi = grub_menu.grub_image(work, "x86_64-efi", menu, entry, by_hand)
        subprocess.run(["mcopy", "-o", "-i", "%s@@1M" % stick_image, efi, "::EFI/BOOT/BOOTX64.EFI"], check=True,
                       env=dict(os.environ, MTOOLS_NO_VFAT="1", MTOOLSRC="/dev/null"))
        return Machine(args, work, stick_image, [files, disk], "virtio", bootable=1)

    data = waited_for(booted(0), lambda d: TABLE_END in d, "drive table")
    expected = {0x80: (16384, 512, False, b"8.38 MB"), 0x81: (32768, 512, True, b"16.77 MB"),
                0x82: (1008, 512, False, b"516.09 KB")}
    check(table_rows(data) == expected, "the table lists %r, not %r" % (table_rows(data), expected))

    for entry in (1, 2):
        machine = booted(entry)
        check_ends_with_run(waited_for(machine, ends_with_status, "status line"), host, "entry %d" % entry)
        reads = [first for first, count in machine.reads()[-MOVES:]]
        check(reads == host_reads, "entry %d: other reads than the host program's%s" % (entry, first_difference(reads, host_reads)))

    data = check_switch_off(booted(3), True, "0x85 off")
    check(data.endswith(b"Drive not present or INT 13 Extensions not supported\r\nseekrig: status 1\r\n"), "%r" % data[-200:])


def case_network(args, work):
    """Booted from the network by the NIC's iPXE ROM (QEMU's user network
    and TFTP server), an iPXE script's chain of seekrig.efi: with no
    command line the table lists the one disk and no other Block I/O device
    (not iPXE's stand-in of one sector of one byte) and no boot drive; with
    0x80 it plays the disk as the host program does, and so through GRUB's
    network boot with the drive in a file named after the MAC address; with
    0x85 off the machine switches itself off."""
    tftp = os.path.join(work, "tftp")
    os.mkdir(tftp)
    shutil.copyfile(args.efi, os.path.join(tftp, "seekrig.efi"))
    disk = sparse_disk(work, 1008)

    def booted(line):
        with open(os.path.join(tftp, "boot.ipxe"), "w") as f:
            f.write("#!ipxe\nchain seekrig.efi %s\n" % line)
        return Machine(args, work, None, [disk], "virtio", network=(tftp, "boot.ipxe"))

    def grub_booted(line):
        """GRUB's network boot (grub-mknetdir) as the boot file, the drive
        from a file named after the machine's MAC address."""
        bootfile = grub_menu.network_folder(tftp, "x86_64-efi", "chainloader ($root)/seekrig.efi")
        grub_menu.set_drive(tftp, NETWORK_MAC, line)
        return Machine(args, work, None, [disk], "virtio", network=(tftp, bootfile))

    data = waited_for(booted(""), lambda d: TABLE_END in d, "drive table")
    check(table_rows(data) == {0x80: (1008, 512, False, b"516.09 KB")}, "the table lists %r" % table_rows(data))
    check(b"(the loader named no boot drive)" in data, "the prompt: %r" % data[-160:])

    host, host_reads = Host(args, work).run("0x80", "0x80 sim sectors=1008")
    for boot in (booted, grub_booted):
        machine = boot("0x80")
        data = waited_for(machine, ends_with_status, "status line")
        check_ends_with_run(data, host, "0x80")
        check_reads(machine.reads(), host_reads)

    data = check_switch_off(booted("0x85 off"), True, "0x85 off")
    check(data.endswith(b"Drive not present or INT 13 Extensions not supported\r\nseekrig: status 1\r\n"), "%r" % data[-200:])


def case_no_writes(args, work):
    """Nothing in the application writes to a device: none of its sources
    names WriteBlocks, WriteDisk or FlushBlocks (nor their Ex forms), and
    the file imports nothing, so that the firmware's services are reached
    only through the tables those sources name."""
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    folders = ["src"] + [os.path.join("platform", name) for name in ("uefi", "emulated_bios", "pc")]
    named = []
    for folder in folders:
        for root, _, names in os.walk(os.path.join(top, folder)):
            for name in names:
                with open(os.path.join(root, name), "rb") as f:
                    content = f.read()
                named += ["%s/%s: %s" % (folder, name, word.decode()) for word in (b"WriteBlocks", b"WriteDisk", b"FlushBlocks", b"WriteEx")
                          if word in content]
    check(named == [], "the sources name writes: %s" % ", ".join(named))
    objdump = shutil.which("objdump")
    if objdump is None:
        raise Skip("objdump is not installed")
    for efi in [args.efi] + ([args.efi32] if args.efi32 else []):
        headers = subprocess.run([objdump, "-p", efi], capture_output=True, check=True).stdout
        check(b"(EFI application)" in headers, "%s: not an EFI application" % efi)
        check(b"DLL Name" not in headers, "%s imports something" % efi)


CASES = {name[5:]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    for option in ("efi", "usb-image", "config", "sfdisk", "seekrig", "traced", "version", "code", "vars"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--qemu", default=shutil.which("qemu-system-x86_64"))
    parser.add_argument("--grub-script", help="the /etc/grub.d script, as configured")
    parser.add_argument("--images-dir", help="where the script looks for the installed files")
    for option in ("efi32", "code32", "vars32"):  # the IA-32 program and the 32-bit firmware
        parser.add_argument("--" + option)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()

    def case(work):
        if not args.qemu and args.case != "no_writes":
            raise Skip("QEMU is not installed")
        CASES[args.case](args, work)

    return run_case(case, "seekrig-uefi-")


if __name__ == "__main__":
    sys.exit(main())
