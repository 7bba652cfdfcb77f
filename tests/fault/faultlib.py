"""Shared pieces of the fault and load suite (python3 standard library only).

Builds on tests/e2e/harness.py: the door is started and driven through it. This module adds a
large generated database, node directories over one shared database directory, the sysop's
terminal in a tmux pane that outlives the door (so `stty -a` can be read after it), checksums of
a database directory and a small test runner that counts passes and failures.
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import harness  # noqa: E402

DEXGEN = os.path.join(harness.BUILD_DIR, "builder", "dexgen")
PAUSE = b"(Press any Key to Continue)"
MAIN = b"Please Enter Your Choice: "
PRIMARY = b"Please Select a Search Option: "
LOST = b"Lost Carrier!"
DATABASE_FILES = ("dialdex.rnd", "areacode.idx", "2400mnp.idx", "9600.idx", "usr.idx", "hay.idx",
                  "mic.idx", "evi.idx", "tel.idx", "v32.idx", "pcboard.rpt")

_CACHE = os.environ.get("DEX_FAULT_CACHE") or os.path.join(harness.BUILD_DIR, "fault-cache")


def generated_listing(count=32767, seed=6):
    """A listing of `count` boards written by dexgen (kept in the cache between runs; tests
    running side by side may make it at the same time)."""
    os.makedirs(_CACHE, exist_ok=True)
    path = os.path.join(_CACHE, "gen-%d-%d.lst" % (count, seed))
    if not os.path.exists(path):
        fd, part = tempfile.mkstemp(dir=_CACHE, prefix=".gen-")
        with os.fdopen(fd, "wb") as f:
            subprocess.run([DEXGEN, str(count), str(seed)], stdout=f, check=True, timeout=120)
        os.rename(part, path)
    return path


def built_database(count=32767, seed=6):
    """A directory holding the database built from generated_listing(count, seed)."""
    path = os.path.join(_CACHE, "db-%d-%d" % (count, seed))
    if not os.path.exists(os.path.join(path, "dialdex.rnd")):
        listing = generated_listing(count, seed)
        part = tempfile.mkdtemp(dir=_CACHE, prefix=".db-")
        subprocess.run([harness.DEXBUILD, listing], cwd=part, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, check=True, timeout=300)
        try:
            os.rename(part, path)
        except OSError:  # made meanwhile by another test
            shutil.rmtree(part, ignore_errors=True)
    return path


def copy_database(source, target):
    for name in DATABASE_FILES:
        if os.path.exists(os.path.join(source, name)):
            shutil.copy2(os.path.join(source, name), os.path.join(target, name))


def big_node(node=1, **kwargs):
    """A harness node directory holding the 32,767-board database."""
    n = harness.make_node(node=node, database=False, **kwargs)
    copy_database(built_database(), n.path)
    return n


def checksums(directory, skip=("NODE_USE.",)):
    """sha256 of every plain file of a directory (node flags left out: doors raise them)."""
    sums = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if not os.path.isfile(path) or any(name.upper().startswith(s) for s in skip):
            continue
        with open(path, "rb") as f:
            sums[name] = hashlib.sha256(f.read()).hexdigest()
    return sums


def records_of(path):
    with open(path, "rb") as f:
        data = f.read()
    return [data[i:i + 153] for i in range(0, len(data) - 152, 153)]


def shared_node(database_dir, node, graphics=True, page_length=23):
    """Node `node` over the shared database directory: its own drop-file directory
    (DOOR.SYS, DUMMYLOK.DAT, door.cfg) below it; the door runs in the database directory."""
    drop = os.path.join(database_dir, "node%d" % node)
    os.makedirs(drop, exist_ok=True)
    with open(os.path.join(drop, harness.CONFIG_NAME), "wb") as f:
        f.write(harness._crlf([drop, "Node %d Board" % node, "0"]))
    with open(os.path.join(drop, "DOOR.SYS"), "wb") as f:
        f.write(harness._crlf(harness.door_sys_lines(node=node, graphics=graphics,
                                                     page_length=page_length, board_dir=drop)))
    open(os.path.join(drop, "DUMMYLOK.DAT"), "wb").close()
    n = harness.Node(database_dir)
    n.config = os.path.join(drop, harness.CONFIG_NAME)
    return n


def reach_main_menu(door, timeout=20):
    door.expect(PAUSE, timeout=timeout)
    door.send(b" ")
    return door.expect(MAIN, timeout=timeout)


def line_modes(fd):
    """(icanon, echo) of the terminal behind a pty master (the slave's modes)."""
    lflag = termios.tcgetattr(fd)[3]
    return bool(lflag & termios.ICANON), bool(lflag & termios.ECHO)


def wait_exit(door, timeout):
    """Waits for the door's end; returns (status, seconds it took)."""
    start = time.monotonic()
    status = door.wait(timeout=timeout)
    return status, time.monotonic() - start


def cpu_while_idle(door, seconds=1.0):
    """CPU seconds the door spends over `seconds` of waiting."""
    before = door.cpu_seconds()
    time.sleep(seconds)
    return door.cpu_seconds() - before


def start_door_on_socket(node):
    """The door with its caller on one end of a socket pair (DIALDEX_COM1=fd:N), as a telnet
    or ssh front end hands it over; the other end is driven like the harness's pty master."""
    import socket
    ours, theirs = socket.socketpair()
    master = os.dup(ours.fileno())
    ours.close()
    environment = dict(os.environ)
    for n in range(1, 5):
        environment.pop("DIALDEX_COM%d" % n, None)
    environment["DIALDEX_COM1"] = "fd:%d" % theirs.fileno()
    process = subprocess.Popen([harness.DOOR, node.config], cwd=node.path, env=environment,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, pass_fds=(theirs.fileno(),),
                               start_new_session=True)
    theirs.close()
    reader = harness._Reader(master)
    reader.start()
    return harness.Door(process, master, [], None, reader)


# ---- the sysop's terminal in tmux, kept open after the door ends ----

class PaneDoor(harness.TmuxDoor):
    """The door in a tmux pane run by sh: after the door ends the shell prints its status and
    `stty -a` of the same terminal, and the pane stays for capture()."""

    def door_pid(self, timeout=10):
        deadline = time.monotonic() + timeout
        sh = self.process.pid
        while time.monotonic() < deadline:
            try:
                with open("/proc/%d/task/%d/children" % (sh, sh)) as f:
                    kids = f.read().split()
                if kids:
                    return int(kids[0])
            except OSError:
                pass
            time.sleep(0.05)
        raise AssertionError("the door never started in the pane")

    def capture(self):
        return self.process.tmux("capture-pane", "-p", "-S", "-300", "-t",
                                 self.process.target).split("\n")

    def door_cpu_seconds(self, pid):
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def wait_door_exit(self, timeout=10):
        """Waits for the shell's report; returns (status, seconds, stty words, rows)."""
        start = time.monotonic()
        rows = self.wait_screen("STTY-END", timeout=timeout)
        took = time.monotonic() - start
        text = "\n".join(rows)
        status = int(text.split("DOOR-EXIT=", 1)[1].split()[0])
        stty = text.split("DOOR-EXIT=", 1)[1].split("STTY-END", 1)[0]
        words = set(stty.replace(";", " ").split())
        return status, took, words, rows


def start_door_in_pane(node, env=None):
    master, slave = os.openpty()
    socket = os.path.join(tempfile.mkdtemp(prefix="dialdex-tmux-"), "sock")
    settings = {"DIALDEX_COM1": os.ttyname(slave), "SHELL": "/bin/sh"}
    settings.update(env or {})
    assigns = " ".join("%s='%s'" % kv for kv in settings.items())
    script = ("env %s %s %s; echo DOOR-EXIT=$?; stty -a; echo STTY-END; exec sleep 600"
              % (assigns, harness.DOOR, node.config))
    subprocess.run(["tmux", "-S", socket, "-f", "/dev/null", "new-session", "-d", "-s", "door",
                    "-x", "80", "-y", "25", "-c", node.path, "sh", "-c", script],
                   check=True, timeout=10)
    reader = harness._Reader(master)
    reader.start()
    door = PaneDoor(harness._TmuxPane(socket, "door"), master, [slave], None, reader)
    door.socket_dir = os.path.dirname(socket)
    return door


def close_pane(door):
    door.close()
    shutil.rmtree(getattr(door, "socket_dir", ""), ignore_errors=True)


# ---- a slow disk for one file (tests/fault/delay_shim.c) ----

DELAY_SHIM_SOURCE = os.path.join(HERE, "delay_shim.c")
DELAY_SHIM = os.path.join(harness.BUILD_DIR, "tests", "fault", "delay_shim.so")


def build_delay_shim():
    if os.path.exists(DELAY_SHIM) and \
            os.path.getmtime(DELAY_SHIM) >= os.path.getmtime(DELAY_SHIM_SOURCE):
        return DELAY_SHIM
    os.makedirs(os.path.dirname(DELAY_SHIM), exist_ok=True)
    cc = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if cc is None:
        raise Skip("no C compiler for the delay layer")
    part = "%s.%d.%d" % (DELAY_SHIM, os.getpid(), threading.get_ident())  # side by side
    subprocess.run([cc, "-O2", "-Wall", "-Wextra", "-shared", "-fPIC", "-o", part,
                    DELAY_SHIM_SOURCE, "-ldl"], check=True, timeout=60)
    os.rename(part, DELAY_SHIM)
    return DELAY_SHIM


def delayed(prefix, ms, mark=None, after=False):
    """The environment that holds the program's first create of a file named `prefix`... for
    `ms` milliseconds: before the create, or with `after` just after it (the file is there)."""
    env = {"LD_PRELOAD": build_delay_shim(), "DEX_DELAY_PREFIX": prefix,
           "DEX_DELAY_MS": str(ms)}
    if mark:
        env["DEX_DELAY_MARK"] = mark
    if after:
        env["DEX_DELAY_WHEN"] = "after"
    env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return env


# ---- a runner that counts ----

def run(tests):
    """Runs (name, function) pairs; prints each result and the counts; exits 1 on a failure.
    A test that raises Skip is counted as skipped."""
    import traceback
    passed = failed = skipped = 0
    for name, test in tests:
        start = time.monotonic()
        try:
            test()
            passed += 1
            print("ok    %-60s %5.1fs" % (name, time.monotonic() - start), flush=True)
        except Skip as e:
            skipped += 1
            print("skip  %-60s %s" % (name, e), flush=True)
        except Exception:  # noqa: BLE001 - report every failure and go on
            failed += 1
            print("FAIL  %s" % name, flush=True)
            traceback.print_exc()
            sys.stdout.flush()
    print("RESULT %d passed, %d failed, %d skipped" % (passed, failed, skipped), flush=True)
    sys.exit(1 if failed else 0)


class Skip(Exception):
    pass
