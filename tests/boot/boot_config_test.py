#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""seekrig-boot-config against what it must not touch, and what it prints.

  boot_config_test.py --config TOOL --image IMG --version V [--strace STRACE]

Every target that is not a seekrig boot image file is refused in one line,
left as it was, and never opened for writing; a device, a FIFO or a socket
is not opened at all. What the tool prints shows a control byte as \\xHH.
Ends with 0 when all of it holds, 1 when it does not.
"""
import argparse
import os
import re
import shutil
import socket
import stat
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from emulated_pc import Failure, check, run_case  # noqa: E402

LIMIT = 20  # seconds for one run of the tool, far above its need


def escaped(data):
    """A path or a command line as the tool shows it: every byte that is not
    printable ASCII as \\xHH."""
    return b"".join(bytes([b]) if 0x20 <= b <= 0x7E else b"\\x%02x" % b for b in data)


class Tool:
    def __init__(self, args, work):
        self.args = args
        self.work = work

    def run(self, *arguments):
        try:
            return subprocess.run([self.args.config] + list(arguments), capture_output=True, timeout=LIMIT,
                                  stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            raise Failure("%r did not end within %d s" % (arguments, LIMIT))

    def traced(self, *arguments):
        """The run, and the open calls it made as (path, flags) pairs."""
        trace = os.path.join(self.work, "open.trace")
        command = [self.args.strace, "-f", "-qq", "-e", "trace=open,openat,creat", "-e", "signal=none",
                   "-xx", "-o", trace, self.args.config] + list(arguments)
        # LeakSanitizer cannot run under a tracer: a sanitized build checks
        # its leaks on the untraced runs.
        env = dict(os.environ)
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
        try:
            r = subprocess.run(command, capture_output=True, timeout=LIMIT, stdin=subprocess.DEVNULL, env=env)
        except subprocess.TimeoutExpired:
            raise Failure("%r did not end within %d s" % (arguments, LIMIT))
        opens = []
        with open(trace, "rb") as f:
            for line in f:
                m = re.search(rb'open(?:at)?\((?:AT_FDCWD|\d+), "((?:\\x[0-9a-f]{2})*)", ([A-Z_|0-9]+)', line)
                if m:
                    path = bytes.fromhex(m.group(1).replace(b"\\x", b"").decode())
                    opens.append((path, m.group(2).decode()))
        return r, opens


def sector_of(path):
    with open(path, "rb") as f:
        f.seek(512)
        return f.read(512)


def contents(path):
    if os.path.isfile(path):
        with open(path, "rb") as f:
            return f.read()
    return None


def check_help_and_version(tool, args):
    """--help and --version are options before IMAGE; any other word that
    begins with '-' there is a usage error, status 1 as for seekrig and
    seekrig-report; after `--` or IMAGE a word is a name or the line."""
    for arguments in (("--help",), ("--help", "0x80"), ("--he",)):
        r = tool.run(*arguments)
        check(r.returncode == 0 and r.stderr == b"", "%r: %r" % (arguments, r))
        check(r.stdout.startswith(b"usage: seekrig-boot-config IMAGE ['ARGS']\n"), "%r: %r" % (arguments, r.stdout))
    for arguments in (("--version",), ("--version", "")):
        r = tool.run(*arguments)
        check(r.returncode == 0 and r.stderr == b"" and r.stdout == b"seekrig-boot-config %s\n" % args.version.encode(),
              "%r: %r" % (arguments, r))
    usage = b"usage: seekrig-boot-config IMAGE ['ARGS']\n"
    for arguments, line in ((("--HELP",), b"unknown option '--HELP'"), (("-h", "x.img"), b"unknown option '-h'"),
                            (("--help=1",), b"option '--help' takes no value"), (("--\x1b]0;x",), b"unknown option '--\\x1b]0;x'"),
                            ((), None), (("a.img", "0x80", "more"), None)):
        r = tool.run(*arguments)
        expected = (b"seekrig-boot-config: " + line + b"\n" if line else b"") + usage
        check(r.returncode == 1 and r.stdout == b"" and r.stderr.startswith(expected),
              "%r is a usage error, status 1: %r" % (arguments, r))
    for arguments in (("--", "--help"), ("--", "-h", "0x80")):
        r = tool.run(*arguments)
        check(r.returncode == 1 and r.stdout == b"" and
              r.stderr == b"seekrig-boot-config: %s: No such file or directory\n" % arguments[1].encode(),
              "%r names a file: %r" % (arguments, r))


def block_device(work):
    """A block device node in the work folder (as root), or one of /dev."""
    node = os.path.join(work, "block-node")
    try:
        os.mknod(node, stat.S_IFBLK | 0o600, os.makedev(7, 0))
        return node
    except OSError:
        pass
    for entry in sorted(os.listdir("/dev")):
        path = os.path.join("/dev", entry)
        if stat.S_ISBLK(os.stat(path).st_mode):
            return path
    return None


def check_hostile_targets(tool, args, work):
    """Each target, to print and to set: one line naming it and why, status
    1, nothing on standard output, the target as it was; never opened for
    writing, and not opened at all unless it is a regular file."""
    fifo = os.path.join(work, "a.fifo")
    os.mkfifo(fifo)  # no writer: an open for reading would wait for ever
    folder = os.path.join(work, "folder")
    os.mkdir(folder)
    listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    socket_path = os.path.join(work, "a.socket")
    listening.bind(socket_path)
    not_image = os.path.join(work, "not-an-image.img")
    with open(not_image, "wb") as f:
        f.write(bytes(range(256)) * 8)
    short = os.path.join(work, "short.img")
    with open(short, "wb") as f:
        f.write(bytes(512) + b"SEEKARGS\0\r")
    long_tail = os.path.join(work, "long-tail.img")
    shutil.copyfile(args.image, long_tail)
    with open(long_tail, "r+b") as f:  # a length past 126
        f.seek(512 + 8)
        f.write(b"\x7f")
    targets = [
        (fifo, b"not an image file (a FIFO)", False),
        ("/dev/null", b"not an image file (a character device)", False),
        ("/dev/zero", b"not an image file (a character device)", False),
        (folder, b"Is a directory", False),
        (socket_path, b"not an image file (a socket)", False),
        (not_image, b"not a seekrig boot image", True),
        (short, b"not a seekrig boot image", True),
        (long_tail, b"not a seekrig boot image", True),
    ]
    device = block_device(work)
    if device:
        link = os.path.join(work, "link-to-block-device")
        os.symlink(device, link)
        targets.append((link, b"not an image file (a block device)", False))
    else:
        print("note: no block device node to link to here; that target is left out")
    link_to_fifo = os.path.join(work, "link-to-fifo")
    os.symlink(fifo, link_to_fifo)
    targets.append((link_to_fifo, b"not an image file (a FIFO)", False))

    for path, why, opened in targets:
        before = contents(path)
        for arguments in ((path,), (path, "0x80"), (path, "")):
            r, opens = tool.traced(*arguments)
            name = path.encode()
            check(r.returncode == 1 and r.stdout == b"" and
                  r.stderr == b"seekrig-boot-config: " + escaped(name) + b": " + why + b"\n",
                  "%r: %r" % (arguments, r))
            mine = [flags for (p, flags) in opens if p == name]
            if opened:
                check(mine and all(f.startswith("O_RDONLY") for f in mine), "%r opened as %r" % (arguments, mine))
            else:
                check(not mine, "%r was opened (%r) before it was refused" % (arguments, mine))
            check(contents(path) == before, "%r changed the target" % (arguments,))
    listening.close()


def check_images(tool, args, work):
    """An image, and a link to one, are set and printed; the set opens the
    image read-only to check it, then for writing."""
    image = os.path.join(work, "seekrig-boot.img")
    shutil.copyfile(args.image, image)
    link = os.path.join(work, "link.img")
    os.symlink(image, link)
    r, opens = tool.traced(image, "0x81")
    check(r.returncode == 0 and r.stdout == b"" and r.stderr == b"", "set: %r" % (r,))
    mine = [flags for (p, flags) in opens if p == image.encode()]
    check(len(mine) == 2 and mine[0].startswith("O_RDONLY") and mine[1].startswith(("O_RDWR", "O_WRONLY")),
          "the image was opened as %r, not read-only and then for writing" % mine)
    r = tool.run(link)
    check(r.returncode == 0 and r.stdout == b"0x81\n", "print through a link: %r" % (r,))
    r = tool.run(link, "")
    check(r.returncode == 0 and sector_of(image) == b"SEEKARGS\0\r" + bytes(502), "clear through a link: %r" % (r,))


def check_printed_lines(tool, args, work):
    """The command line is printed as it is when it is plain text, and with
    every control byte or non-ASCII byte as \\xHH, in one line; a path in a
    refusal likewise."""
    image = os.path.join(work, "printed.img")
    shutil.copyfile(args.image, image)
    lines = [
        b"0x80",
        b" 0x81  more words ~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./",
        b"\x1b]2;retitled\x07\x1b[2J",
        b"a\tb",
        b"\x7f\x80\xe9\xff",
        b"\x01",
    ]
    for line in lines:
        r = tool.run(image, line)
        check(r.returncode == 0, "set %r: %r" % (line, r))
        r = tool.run(image)
        check(r.returncode == 0 and r.stdout == escaped(line) + b"\n", "%r printed as %r" % (line, r.stdout))
    # Line ends the tool refuses to set, in an image made otherwise.
    for tail in (b"fake\nseekrig: status 0", b"a\rb"):
        with open(image, "r+b") as f:
            f.seek(512)
            f.write(b"SEEKARGS" + bytes([len(tail)]) + tail + b"\r")
        r = tool.run(image)
        check(r.returncode == 0 and r.stdout == escaped(tail) + b"\n" and r.stdout.count(b"\n") == 1,
              "%r printed as %r" % (tail, r.stdout))
    odd = os.path.join(work, "no\x1b[2Jsuch\nimage")
    r = tool.run(odd)
    check(r.returncode == 1 and r.stderr == b"seekrig-boot-config: " + escaped(odd.encode()) +
          b": No such file or directory\n", "a path with control bytes: %r" % (r,))


def main():
    parser = argparse.ArgumentParser()
    for option in ("config", "image", "version"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--strace", default=shutil.which("strace"))
    args = parser.parse_args()
    if not args.strace:
        print("FAILED: strace is not installed")
        return 1

    def cases(work):
        tool = Tool(args, work)
        check_help_and_version(tool, args)
        check_hostile_targets(tool, args, work)
        check_images(tool, args, work)
        check_printed_lines(tool, args, work)
    return run_case(cases, "seekrig-boot-config-")


if __name__ == "__main__":
    sys.exit(main())
