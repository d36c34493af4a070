# SPDX-License-Identifier: MIT
"""GRUB for the tests of seekrig's menu entries: the disk that holds the
installed files, the menu that the tree's /etc/grub.d script makes when the
distribution's grub-mkconfig runs it in a scratch root (a mount namespace
of its own, never this machine's /boot or /etc), and GRUB images made with
grub-mkstandalone that boot an entry of it."""
import os
import shutil
import subprocess

from emulated_pc import Skip, check

FILES_UUID = "5eec0001-0000-4000-8000-000000000001"


def need(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            raise Skip("%s is not installed" % tool)
    if os.geteuid() != 0:
        raise Skip("a mount namespace and a loop device need root")
    if not os.path.exists("/dev/loop-control"):
        raise Skip("no loop devices here")


def files_disk(work, files):
    """An ext2 file system on a disk of 16 MiB with the files at its root,
    its UUID FILES_UUID: where the package puts seekrig's files."""
    folder = os.path.join(work, "files")
    os.mkdir(folder)
    for path in files:
        shutil.copyfile(path, os.path.join(folder, os.path.basename(path)))
    disk = os.path.join(work, "files.img")
    with open(disk, "wb") as f:
        f.truncate(16 << 20)
    subprocess.run(["mkfs.ext2", "-q", "-d", folder, "-U", FILES_UUID, disk], check=True, timeout=60)
    return disk


def generated_menu(work, script, images_dir, files_image, settings):
    """What grub-mkconfig makes of the script alone as /etc/grub.d, with
    `settings` as /etc/default/grub and the file system of files_image
    mounted read-only where the script looks for the files: the menu, and
    what grub-mkconfig wrote to standard error. The file system is mounted
    from a loop device numbered 16 or above: of /dev/loop0 to /dev/loop9
    grub-mkconfig_lib takes the file behind it and names the disk that
    holds that file, as it would for an ISO image mounted so."""
    anchor = images_dir
    while not os.path.exists(anchor):
        anchor = os.path.dirname(anchor)
    if anchor != images_dir and not anchor.startswith("/usr/local/"):
        raise Skip("%s is not there, and a scratch folder over %s would hide GRUB's own files" % (images_dir, anchor))
    default = os.path.join(work, "default-grub")
    with open(default, "w") as f:
        f.write(settings)
    output = os.path.join(work, "grub.cfg")
    steps = """set -e
mount --make-rprivate /
mount -t tmpfs scratch /etc/grub.d
cp "$1" /etc/grub.d/20_seekrig
mount -t tmpfs scratch /etc/default
cp "$2" /etc/default/grub
if [ "$3" != "$4" ]; then mount -t tmpfs scratch "$3"; mkdir -p "$4"; fi
device=
for n in $(seq 16 63); do
    if losetup --read-only /dev/loop$n "$5" 2>/dev/null; then device=/dev/loop$n; break; fi
done
[ -n "$device" ] || { echo "no loop device free from loop16 to loop63" >&2; exit 1; }
trap 'umount "$4"; losetup -d "$device"' EXIT
mount -o ro "$device" "$4"
grub-mkconfig -o "$6"
"""
    r = subprocess.run(["unshare", "--mount", "sh", "-c", steps, "sh", script, default, anchor, images_dir,
                        files_image, output], capture_output=True, timeout=120)
    check(r.returncode == 0, "grub-mkconfig in the scratch root: %r" % r.stderr[-2000:])
    with open(output) as f:
        return f.read(), r.stderr.decode(errors="replace")


def network_folder(tftp, platform, command):
    """GRUB's network boot for `platform` in the TFTP folder
    (grub-mknetdir), its menu taking the machine's drive from the file
    seekrig/MAC.cfg: `command` (linux16 or chainloader of a file at the
    folder's top) with the ${seekrig_drive} that the file sets. The boot
    file's path in the folder."""
    r = subprocess.run(["grub-mknetdir", "--net-directory=" + tftp, "--subdir=boot/grub",
                        "-d", "/usr/lib/grub/" + platform], capture_output=True, timeout=120)
    check(r.returncode == 0, "grub-mknetdir: %r" % r.stderr)
    with open(os.path.join(tftp, "boot", "grub", "grub.cfg"), "w") as f:
        f.write("set timeout=0\nsource ($root)/seekrig/${net_default_mac}.cfg\n"
                "menuentry seekrig {\n\t%s ${seekrig_drive}\n}\n" % command)
    os.makedirs(os.path.join(tftp, "seekrig"), exist_ok=True)
    return "boot/grub/%s/core.%s" % (platform, "0" if platform == "i386-pc" else "efi")


def set_drive(tftp, mac, line):
    """The drive (and what follows it) for the machine of that MAC address."""
    with open(os.path.join(tftp, "seekrig", mac + ".cfg"), "w") as f:
        f.write('set seekrig_drive="%s"\n' % line)


MODULES = {
    "i386-pc": "biosdisk part_msdos ext2 linux16 normal search search_fs_uuid configfile test echo memdisk tar",
    "x86_64-efi": "part_msdos part_gpt ext2 fat chain normal search search_fs_uuid configfile test echo memdisk tar",
}


def grub_image(work, platform, menu, entry, extra=""):
    """GRUB for `platform` (i386-pc: a disk of 1 MiB, boot.img then the core
    image; x86_64-efi: BOOTX64.EFI) with the menu in its memory disk,
    booting its entry number `entry` at once; `extra` is more of the menu
    after it."""
    menu_path = os.path.join(work, "seekrig.cfg")
    with open(menu_path, "w") as f:
        f.write(menu + extra)
    head = os.path.join(work, "head.cfg")
    with open(head, "w") as f:
        f.write("set timeout=0\nset default=%d\nsource /boot/grub/seekrig.cfg\n" % entry)
    core = os.path.join(work, "core-%s" % platform)
    r = subprocess.run(["grub-mkstandalone", "-O", platform, "-o", core, "--install-modules=" + MODULES[platform],
                        "--modules=" + ("biosdisk part_msdos ext2" if platform == "i386-pc" else "part_msdos ext2"),
                        "--locales=", "--themes=", "--fonts=",
                        "boot/grub/grub.cfg=" + head, "boot/grub/seekrig.cfg=" + menu_path],
                       capture_output=True, timeout=120)
    check(r.returncode == 0, "grub-mkstandalone: %r" % r.stderr)
    if platform != "i386-pc":
        return core
    disk = os.path.join(work, "grub-disk.img")
    with open(disk, "wb") as out:
        with open("/usr/lib/grub/i386-pc/boot.img", "rb") as f:
            out.write(f.read())
        with open(core, "rb") as f:
            out.write(f.read())
        out.truncate(1 << 20)
    return disk
