"""End-to-end harness for the built DIALDEX programs (python3 standard library only).

A test makes a node directory, starts the door in it with the caller on a pty, reads what the
caller receives and types for the caller:

    import harness
    node = harness.make_node()                    # temp dir: database, door config, DOOR.SYS
    door = harness.start_door(node, line="device")  # caller on a pty slave named as COM1
    door.expect(b"Please Enter Your Choice: ", timeout=10)
    door.send(b"0")
    assert door.wait(timeout=10) == 0

Environment: DEX_BUILD_DIR (the CMake build directory, holding door/dialdex and
builder/dexbuild) and DEX_SOURCE_DIR (the repository, holding sample/pcboard.lst).

Lines ("line" argument of start_door):
  "device"  DIALDEX_COM1 = the path of a pty slave: the door opens it as a tty device.
  "fd"      the pty slave inherited as a descriptor, DIALDEX_COM1 = fd:N.
  "stdio"   the pty slave is the door's standard input and output, DIALDEX_COM1 = stdio, as
            BBS packages launch native doors (the pty starts in cooked mode).
The sysop's terminal ("sysop" argument): "null" (standard input /dev/null, output discarded)
or "pty" (a pty of its own, read into door.screen).
"""

import os
import pty
import select
import socket
import shutil
import struct
import subprocess
import tempfile
import termios
import threading
import time
import fcntl

BUILD_DIR = os.environ.get("DEX_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
SOURCE_DIR = os.environ.get("DEX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))

DOOR = os.path.join(BUILD_DIR, "door", "dialdex")
DEXBUILD = os.path.join(BUILD_DIR, "builder", "dexbuild")
SAMPLE_LISTING = os.path.join(SOURCE_DIR, "sample", "pcboard.lst")

CONFIG_NAME = "door.cfg"


def _crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def door_sys_lines(com="COM1:", speed=38400, node=1, graphics=True, minutes=60,
                   page_length=23, board_dir="", sysop="Sysop Name", user="John Doe"):
    """The 52 lines of a DOOR.SYS as today's BBS packages write it."""
    return [
        com,                      # 1 port
        str(speed),               # 2 connect speed
        "8",                      # 3 data bits
        str(node),                # 4 node
        str(speed),               # 5 locked port speed
        "Y", "Y", "Y", "Y",       # 6-9 screen, printer, page bell, caller alarm
        user,                     # 10 caller's name
        "Springfield, IL",        # 11 city
        "217-555-1212",           # 12 home phone
        "217-555-1213",           # 13 data phone
        "SECRET",                 # 14 password
        "100",                    # 15 security level
        "12",                     # 16 times on
        "12/24/26",               # 17 last call
        str(minutes * 60),        # 18 seconds left
        str(minutes),             # 19 minutes left
        "GR" if graphics else "NG",  # 20 graphics
        str(page_length),         # 21 page length
        "N",                      # 22 expert mode
        "1,2,3",                  # 23 conferences
        "1",                      # 24 conference exited to
        "12/31/99",               # 25 expiration date
        "5",                      # 26 user record number
        "Z",                      # 27 default protocol
        "0", "0",                 # 28-29 uploads, downloads
        "0", "9999",              # 30-31 daily K downloaded, limit
        "01/01/70",               # 32 birth date
        board_dir,                # 33 a directory of the board
        board_dir,                # 34 another
        sysop,                    # 35 sysop's name
        "Johnny",                 # 36 alias
        "00:00",                  # 37 event time
        "Y", "Y", "Y",            # 38-40 error correcting, ANSI, record locking
        "7",                      # 41 default colour
        "0",                      # 42 time credits
        "12/24/26",               # 43 last new-files scan
        "10:00", "09:00",         # 44-45 time of this call, of the last
        "9999", "0",              # 46-47 daily files limit, downloaded today
        "0", "0",                 # 48-49 total K up, down
        "Comment",                # 50
        "0", "0",                 # 51-52 doors opened, messages left
    ]


def _write_tiny_database(directory):
    """Two boards, written record by record, for when the builder is not there."""
    boards = [
        ("(201) 917-4387", "Digital Systems / Gary Wilson", "6pm-8am - Games", "12/24 MNP"),
        ("(202) 466-6963", "Keystone BBS / Larry Carter", "24 Hrs - Doors", "12/24/96-usr"),
    ]
    with open(os.path.join(directory, "dialdex.rnd"), "wb") as f:
        for phone, names, hours, baud in boards:
            f.write(phone.ljust(14).encode() + names.ljust(60).encode() +
                    hours.ljust(62).encode() + baud.ljust(17).encode())
    with open(os.path.join(directory, "areacode.idx"), "wb") as f:
        f.write(struct.pack("<h", 1) + b"201" + struct.pack("<h", 2) + b"202")
    indexes = {"2400mnp.idx": [1], "9600.idx": [2], "usr.idx": [2]}
    for name in ("2400mnp.idx", "9600.idx", "usr.idx", "hay.idx", "mic.idx", "evi.idx",
                 "tel.idx", "v32.idx"):
        with open(os.path.join(directory, name), "wb") as f:
            for record in indexes.get(name, []):
                f.write(struct.pack("<h", record))


class Node:
    """A node directory: database, door configuration and drop file."""

    def __init__(self, path):
        self.path = path
        self.config = os.path.join(path, CONFIG_NAME)

    def file(self, name):
        return os.path.join(self.path, name)

    def exists(self, name):
        return os.path.exists(self.file(name))

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def make_node(listing=None, node=1, graphics=True, speed=38400, com="COM1:", minutes=60,
              page_length=23, board_name="Test Board", database=True):
    """Makes a temp node directory. The database comes from the builder run over `listing`
    (default: the sample listing); without a builder, a tiny one is written directly."""
    path = tempfile.mkdtemp(prefix="dialdex-node-")
    if database:
        listing = listing or SAMPLE_LISTING
        if os.access(DEXBUILD, os.X_OK) and os.path.exists(listing):
            result = subprocess.run([DEXBUILD, listing], cwd=path, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    timeout=120)
            if result.returncode != 0:
                raise RuntimeError("dexbuild failed: %r" % result.stderr)
        else:
            _write_tiny_database(path)
    with open(os.path.join(path, CONFIG_NAME), "wb") as f:
        f.write(_crlf([path, board_name, "0"]))
    with open(os.path.join(path, "DOOR.SYS"), "wb") as f:
        f.write(_crlf(door_sys_lines(com=com, speed=speed, node=node, graphics=graphics,
                                     minutes=minutes, page_length=page_length, board_dir=path)))
    if node != 0:
        # The board's record-locking marker: without it the door counts the node as 0.
        open(os.path.join(path, "DUMMYLOK.DAT"), "wb").close()
    return Node(path)


class _Reader(threading.Thread):
    """Collects everything that arrives on a pty master, so the door never blocks writing."""

    def __init__(self, fd):
        super().__init__(daemon=True)
        self.fd = fd
        self.data = bytearray()
        self.cond = threading.Condition()
        self.closed = False

    def run(self):
        while True:
            try:
                ready, _, _ = select.select([self.fd], [], [], 0.2)
            except (OSError, ValueError):
                break
            if self.closed:
                break
            if not ready:
                continue
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                # EIO: no slave open right now (or any more); look again shortly.
                time.sleep(0.02)
                continue
            if not chunk:
                time.sleep(0.02)
                continue
            with self.cond:
                self.data += chunk
                self.cond.notify_all()


class Door:
    """A running door, with its caller's end of the line."""

    def __init__(self, process, master, keep_fds, sysop_reader, reader):
        self.process = process
        self.pid = process.pid
        self._master = master
        self._keep = keep_fds
        self._reader = reader
        self._sysop = sysop_reader
        self._seen = 0  # how far expect() has consumed the caller's bytes

    @property
    def received(self):
        """Every byte the caller has received so far."""
        with self._reader.cond:
            return bytes(self._reader.data)

    @property
    def screen(self):
        """Every byte drawn on the sysop's terminal so far (sysop="pty" only)."""
        if self._sysop is None:
            return b""
        with self._sysop.cond:
            return bytes(self._sysop.data)

    def expect(self, pattern, timeout=10):
        """Waits until `pattern` arrives after what earlier expects consumed; returns the bytes
        up to and including it. Raises AssertionError with what arrived on a timeout."""
        deadline = time.monotonic() + timeout
        ended_at = None
        with self._reader.cond:
            while True:
                at = self._reader.data.find(pattern, self._seen)
                if at >= 0:
                    got = bytes(self._reader.data[self._seen:at + len(pattern)])
                    self._seen = at + len(pattern)
                    return got
                now = time.monotonic()
                if ended_at is None and self.process.poll() is not None:
                    ended_at = now  # the door is gone: its last bytes may still be in flight
                left = deadline - now
                if left <= 0 or (ended_at is not None and now - ended_at > 0.5):
                    raise AssertionError("did not receive %r within %ss; got %r" %
                                         (pattern, timeout, bytes(self._reader.data[self._seen:])))
                self._reader.cond.wait(min(left, 0.1))

    def send(self, data):
        """The caller types `data`."""
        os.write(self._master, data)

    def hang_up(self):
        """The caller hangs up: the caller's end of the pty is closed."""
        if self._master is not None:
            self._reader.closed = True
            os.close(self._master)
            self._master = None
        for fd in self._keep:
            os.close(fd)
        self._keep = []

    def wait(self, timeout=10):
        """Waits for the door to end; returns its exit status (negative: killed by a signal).
        Kills it and raises AssertionError when it does not end in time."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("door did not end within %ss" % timeout)

    def cpu_seconds(self):
        """The door's own CPU time so far (utime + stime from /proc/PID/stat)."""
        with open("/proc/%d/stat" % self.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return (int(fields[11]) + int(fields[12])) / ticks

    def cpu_ns(self):
        """The door's time on a CPU in nanoseconds (/proc/PID/schedstat), or None."""
        try:
            with open("/proc/%d/schedstat" % self.pid) as f:
                return int(f.read().split()[0])
        except OSError:
            return None

    def close(self):
        """Ends everything that is left: the door (killed), the ptys."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.hang_up()
        if self._sysop is not None:
            self._sysop.closed = True
            try:
                os.close(self._sysop.fd)
            except OSError:
                pass
        if self.process.stderr:
            self.process.stderr.close()

    def stderr_text(self):
        """What the door wrote on standard error (after it ended)."""
        return self.process.stderr.read().decode(errors="replace") if self.process.stderr else ""


def _set_raw_size(fd, rows=25, cols=80):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


def start_door(node, line="device", sysop="null", env=None, args=None, sysop_nonblocking=False):
    """Starts `dialdex CONFIG` in the node directory with the caller on a new pty.
    sysop_nonblocking puts O_NONBLOCK on the sysop's terminal's file description."""
    master, slave = pty.openpty()
    _set_raw_size(slave)
    environment = dict(os.environ)
    for n in range(1, 5):
        environment.pop("DIALDEX_COM%d" % n, None)
    keep = []  # descriptors of the caller's side the harness holds until hang-up
    pass_fds = ()
    stdin = stdout = None
    if line == "device":
        environment["DIALDEX_COM1"] = os.ttyname(slave)
        keep.append(slave)  # so the master never reads EIO before the door opens the path
    elif line == "fd":
        environment["DIALDEX_COM1"] = "fd:%d" % slave
        pass_fds = (slave,)
        keep.append(slave)
    elif line == "stdio":
        environment["DIALDEX_COM1"] = "stdio"
        stdin = stdout = slave
        keep.append(slave)
    elif line == "socket":
        # An inherited socket, as a telnet front end hands the door its connection.
        os.close(master)
        os.close(slave)
        ours, theirs = socket.socketpair()
        master, slave = ours.detach(), theirs.detach()
        environment["DIALDEX_COM1"] = "fd:%d" % slave
        pass_fds = (slave,)
        keep.append(slave)
    else:
        raise ValueError("line must be device, fd, socket or stdio")

    sysop_reader = None
    sysop_slave = None
    if line != "stdio":
        if sysop == "pty":
            sysop_master, sysop_slave = pty.openpty()
            _set_raw_size(sysop_slave)
            if sysop_nonblocking:
                flags = fcntl.fcntl(sysop_slave, fcntl.F_GETFL)
                fcntl.fcntl(sysop_slave, fcntl.F_SETFL, flags | os.O_NONBLOCK)
            stdin = stdout = sysop_slave
            sysop_reader = _Reader(sysop_master)
        else:
            stdin = subprocess.DEVNULL
            stdout = subprocess.DEVNULL
    environment.update(env or {})

    def controlling_terminal():
        # The sysop's pty is the door's controlling terminal, as a login's would be.
        if sysop == "pty" and line != "stdio":
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    process = subprocess.Popen([DOOR] + (args if args is not None else [node.config]),
                               cwd=node.path, env=environment, stdin=stdin, stdout=stdout,
                               stderr=subprocess.PIPE, pass_fds=pass_fds, start_new_session=True,
                               preexec_fn=controlling_terminal)
    if sysop_slave is not None:
        os.close(sysop_slave)
        sysop_reader.start()
    reader = _Reader(master)
    reader.start()
    return Door(process, master, keep, sysop_reader, reader)


class _TmuxPane:
    """The door running in a tmux pane, seen as a process (poll, wait, kill, pid)."""

    def __init__(self, socket, target):
        self.socket = socket
        self.target = target
        self.stderr = None
        self.pid = int(self.tmux("display", "-p", "-t", target, "#{pane_pid}").strip())

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket] + list(args), capture_output=True,
                              text=True, timeout=10).stdout

    def poll(self):
        dead, status = (self.tmux("display", "-p", "-t", self.target,
                                  "#{pane_dead} #{pane_dead_status}").split() + ["", ""])[:2]
        return int(status or 0) if dead == "1" else None

    def wait(self, timeout=None):
        deadline = time.monotonic() + (timeout if timeout is not None else 1e9)
        while True:
            status = self.poll()
            if status is not None:
                return status
            if time.monotonic() > deadline:
                raise subprocess.TimeoutExpired("dialdex", timeout)
            time.sleep(0.05)

    def kill(self):
        self.tmux("kill-server")


class TmuxDoor(Door):
    """A door whose sysop's terminal is a tmux pane of 80x25 (the caller on a pty device line):
    capture() reads the screen as the sysop sees it, send_keys() presses the sysop's keys with
    tmux's key names ("F5", "Home", "Escape", "Space", or text)."""

    def capture(self):
        """The pane's rows as text (CP437 glyphs shown as their Unicode equivalents)."""
        return self.process.tmux("capture-pane", "-p", "-t", self.process.target).split("\n")

    def send_keys(self, *keys):
        self.process.tmux("send-keys", "-t", self.process.target, *keys)

    def wait_screen(self, text, timeout=10):
        """Waits until `text` shows on the sysop's screen; returns the rows."""
        deadline = time.monotonic() + timeout
        while True:
            rows = self.capture()
            if any(text in row for row in rows):
                return rows
            if time.monotonic() > deadline:
                raise AssertionError("%r not on the sysop's screen:\n%s" % (text, "\n".join(rows)))
            time.sleep(0.05)

    def close(self):
        self.process.kill()
        self.hang_up()


def tmux_available():
    return shutil.which("tmux") is not None


def start_door_in_tmux(node, env=None):
    """Starts the door inside a private tmux server as the sysop's terminal, with the caller on
    a pty slave named as DIALDEX_COM1."""
    master, slave = pty.openpty()
    socket = os.path.join(node.path, ".tmux")
    settings = {"DIALDEX_COM1": os.ttyname(slave)}
    settings.update(env or {})
    command = "exec env %s %s %s" % (" ".join("%s='%s'" % kv for kv in settings.items()), DOOR,
                                     node.config)
    subprocess.run(["tmux", "-S", socket, "-f", "/dev/null", "new-session", "-d", "-s", "door",
                    "-x", "80", "-y", "25", "-c", node.path, command], check=True, timeout=10)
    subprocess.run(["tmux", "-S", socket, "set-option", "-t", "door", "remain-on-exit", "on"],
                   check=True, timeout=10)
    reader = _Reader(master)
    reader.start()
    return TmuxDoor(_TmuxPane(socket, "door"), master, [slave], None, reader)


def run_tests(tests):
    """Runs test functions in order; prints each result; exits non-zero when one fails."""
    import sys
    import traceback
    failed = 0
    for test in tests:
        try:
            test()
            print("ok   %s" % test.__name__)
        except Exception:  # noqa: BLE001 - report every failure and go on
            failed += 1
            print("FAIL %s" % test.__name__)
            traceback.print_exc()
    sys.exit(1 if failed else 0)

