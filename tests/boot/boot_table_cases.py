# SPDX-License-Identifier: MIT
"""The boot image without a command line, and its command line tool: the
drive table booted as a floppy and as a hard disk, of disks of every size,
keys from the keyboard and serial, a damaged image, seekrig-boot-config on
the floppy image."""
import os
import shutil
import subprocess

from emulated_pc import check, sparse_disk, table_rows, waited_for
from boot_pc import Qemu, TABLE_END, interactive_run, keyboard_key, serial_key, settled_output, unattended_image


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
