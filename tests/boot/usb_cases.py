# SPDX-License-Identifier: MIT
"""The USB image: booted by SeaBIOS as the floppy image is, its partition
read back with sfdisk and mtools, both copies of its command line, and the
copy in its EFI system partition as OVMF reads it."""
import os
import re
import shutil
import subprocess

from emulated_pc import (Failure, Host, MOVES, RUN_LIMIT, Skip, check, die_with_parent, ends_with_status,
                         first_difference, one_run, sparse_disk)
from boot_pc import Qemu, interactive_run, keyboard_key, settled_output, status_line, unattended_image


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
