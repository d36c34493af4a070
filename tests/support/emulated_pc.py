# SPDX-License-Identifier: MIT
"""What the tests of the targets that are the machine's one program (the
boot image, the UEFI application) share: a PC in an emulator with its serial
port and monitor on sockets, the host program on a device map to compare
with, and the reading of their output."""
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time

MOVES = int(os.environ["SEEKRIG_TEST_MOVES"])  # from tests/support/moves.h
SKIP = 77
RUN_LIMIT = 240  # seconds for a whole run in an emulator, far above its need


def die_with_parent():
    """In the child: SIGKILL when the test ends, however it ends, so that no
    emulator outlives it."""
    import ctypes
    import signal
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def check(condition, text):
    if not condition:
        raise Failure(text)


def unix_text(data):
    return data.replace(b"\r\n", b"\n")


class Host:
    """The host program on a device map: its standard output and error, and
    the sector of every extended read it makes."""

    def __init__(self, args, work):
        self.args = args
        self.work = work

    def run(self, drive, map_text):
        map_path = os.path.join(self.work, "host.map")
        trace_path = os.path.join(self.work, "host.trace")
        with open(map_path, "w") as f:
            f.write(map_text + "\n")
        env = dict(os.environ, SEEKRIG_DEVICE_MAP=map_path, SEEKRIG_READ_TRACE=trace_path)
        plain = subprocess.run([self.args.seekrig, drive], env=env, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=120)
        traced = subprocess.run([self.args.traced, drive], env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=120)
        check(traced.stdout == plain.stdout, "the recorded host program wrote otherwise")
        reads = []
        with open(trace_path) as f:
            for line in f:
                fields = line.split()
                if fields[0] == "42":
                    check(fields[4] == "0001", "a host read of more than one sector: " + line)
                    reads.append(int(fields[5], 16))
        return plain, reads


class SerialMachine:
    """An emulator started with `command`, its serial port and monitor on
    the Unix sockets at those paths (the serial port waits for the
    connection); what arrives on the port is collected as it comes."""

    def __init__(self, command, serial_path, monitor_path):
        self.serial = b""
        self.lock = threading.Lock()
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        try:
            self.serial_socket = self._connect(serial_path)
            self.monitor_socket = self._connect(monitor_path)
        except BaseException:
            self.process.kill()
            self.process.wait()
            raise
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _connect(self, path):
        deadline = time.monotonic() + 20
        while True:
            if self.process.poll() is not None:
                raise Skip("QEMU cannot start: " + self.process.stdout.read().decode(errors="replace").strip())
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                s.connect(path)
                return s
            except OSError:
                s.close()
                if time.monotonic() > deadline:
                    raise Skip("QEMU's sockets never appeared")
                time.sleep(0.05)

    def _read(self):
        while True:
            try:
                data = self.serial_socket.recv(65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.serial += data

    def output(self):
        with self.lock:
            return self.serial

    def wait_for(self, predicate, what, limit=RUN_LIMIT):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            data = self.output()
            if predicate(data):
                return data
            if self.process.poll() is not None:
                raise Failure("QEMU ended while waiting for " + what)
            time.sleep(0.02)
        raise Failure("no %s within %d s; the serial log ends with %r" % (what, limit, self.output()[-300:]))

    def send_serial(self, data):
        self.serial_socket.sendall(data)

    def monitor(self, command):
        self.monitor_socket.sendall(command.encode() + b"\n")

    def ends_by_itself(self, limit=60):
        """Whether the emulator ends within `limit` seconds with status 0,
        as QEMU does when the machine is switched off."""
        try:
            return self.process.wait(limit) == 0
        except subprocess.TimeoutExpired:
            return False

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.serial_socket.close()
        self.monitor_socket.close()


SWITCHED_OFF_WAIT = 3  # seconds after the status line in which a machine not asked to go off must not


def check_switch_off(machine, asked, what):
    """After the status line, the machine switches itself off when it was
    asked to (`off` on its command line), and runs on when it was not. The
    serial text; the machine is stopped."""
    try:
        data = machine.wait_for(ends_with_status, "status line")
        if asked:
            check(machine.ends_by_itself(), "%s: the machine was not switched off after %r" % (what, data[-60:]))
        else:
            check(not machine.ends_by_itself(SWITCHED_OFF_WAIT), "%s: the machine went off unasked" % what)
        return data
    finally:
        machine.stop()


def waited_for(machine, predicate, what):
    """The serial text up to where predicate holds; the machine is stopped."""
    try:
        return machine.wait_for(predicate, what)
    finally:
        machine.stop()


def check_ends_with_run(data, host, what):
    """The serial text ends with the host program's run and one status line
    of its status, whatever the loader wrote before it."""
    text = unix_text(data)
    check(text.endswith(host.stdout + b"seekrig: status %d\n" % host.returncode) and text.count(b"seekrig: status") == 1,
          "%s: not the host program's run and one status line: %r" % (what, text[-200:]))


def sparse_disk(work, sectors, sector_size=512, name="disk.img"):
    """A disk image of `sectors` sectors of zeros in `work`, taking no room."""
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.truncate(sectors * sector_size)
    return path


def failing_sectors(work, sectors):
    """QEMU blkdebug rules in `work` under which a read of any of `sectors`
    (512-byte units) fails with an I/O error; their path."""
    rules = os.path.join(work, "rules.conf")
    with open(rules, "w") as f:
        for sector in sectors:
            f.write('[inject-error]\nevent = "read_aio"\nsector = "%d"\nerrno = "5"\n\n' % sector)
    return rules


def ends_with_status(data):
    return re.search(rb"seekrig: status \d+\r\n", data) is not None


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return ": read %d at %d, not %d" % (i, x, y)
    return ""


def one_run(data):
    """The run's text, CR LF made LF, and its status, from a serial log that
    ends with exactly one status line."""
    m = re.search(rb"seekrig: status (\d+)\r\n", data)
    check(m is not None, "no status line")
    check(data.endswith(m.group(0)), "something after the status line: %r" % data[m.end():][:200])
    check(data.count(b"seekrig: status") == 1, "more than one status line")
    return unix_text(data[:m.start()]), int(m.group(1))


def while_stopped(machine, act, program_lines):
    """Once 300 lines of the program have come (program_lines(data) counts
    them in a serial log), the machine stopped, act(machine) done, and the
    machine started again, then ended once the status line has come: the
    program's lines at the stop, and the whole serial log."""
    try:
        machine.wait_for(lambda d: b"seekrig: status" not in d and program_lines(d) >= 300, "300 lines")
        machine.monitor("stop")
        time.sleep(1)  # what was written before the stop arrives
        stopped = machine.output()
        act(machine)
        time.sleep(1)
        machine.monitor("cont")
        data = machine.wait_for(ends_with_status, "status line after the machine went on")
    finally:
        machine.stop()
    return program_lines(stopped), data


def press_escape(machine):
    """ESC pressed on the PS/2 keyboard while the machine is stopped. QEMU
    drops the key events of sendkey and input-send-event when the machine
    is not running, so the keyboard controller is told to hand the CPU the
    key's code itself: its command D2h puts the next byte on port 60h in
    its output buffer as if the keyboard had sent it, and 01h is ESC's make
    code in the codes that a BIOS's or a firmware's driver reads (set 1, the
    keyboard's codes as the controller translates them)."""
    machine.monitor("o /b 0x64 0xd2")
    machine.monitor("o /b 0x60 0x01")


def check_escape_run(before, text, status, host_text):
    """ESC that came while the machine stood after `before` lines ended the
    run after the move under way: none more, or the one move whose key test
    had passed; status 0, whole lines, the host program's. The lines."""
    check(status == 0, "status %d after ESC" % status)
    lines = text.count(b"\n")
    check(text.endswith(b"\n"), "the last line is cut short")
    check(before <= lines <= before + 1, "%d lines when ESC came, %d at the end" % (before, lines))
    check(host_text.startswith(text), "the lines before ESC differ from the host program's")
    return lines


def table_rows(data):
    rows = {}
    for m in re.finditer(rb" (8[0-9A-F])h +(\d+\.\d\d) ([KMGT]B) +(\d+) +(\d+)(  boot drive)?\r\n", data):
        rows[int(m.group(1), 16)] = (int(m.group(4)), int(m.group(5)), m.group(6) is not None, m.group(2) + b" " + m.group(3))
    return rows




def run_case(case, prefix):
    """Runs case(work) in a folder of its own, removed after it, and says
    how it went: 0 when it holds, 1 when it does not, SKIP when it could
    not run."""
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        case(work)
    except Skip as e:
        print("skipped: %s" % e)
        return SKIP
    except Failure as e:
        print("FAILED: %s" % e)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("passed")
    return 0
