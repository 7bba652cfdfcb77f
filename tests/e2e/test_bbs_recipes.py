"""One test per recipe of the sysop's guide (section 8): the door launched the way each BBS
package launches a native door (working directory, drop file written, descriptor or port
passed, environment), through the guide's own wrapper script and the guide's own command lines,
which this file reads from docs/sysop-guide.md. The packages themselves are not run: each test
plays the package's part as docs/sysop-guide.md describes it.

Each caller reaches the main menu with its node's flag raised and leaves with 0, the flag gone
and "Returning to The Night Owl BBS." the last words.
"""
import os
import pty
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
import fcntl

sys.dont_write_bytecode = True  # no byte-code files in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

GUIDE = os.path.join(harness.SOURCE_DIR, "docs", "sysop-guide.md")
PAUSE = b"(Press any Key to Continue)"
MAIN = b"Please Enter Your Choice: "
GOODBYE = b"Returning to The Night Owl BBS."
WARNING = b"You Have Less Than 5 Minutes Left!"


# ---- the guide ----

def guide_text():
    with open(GUIDE, encoding="utf-8") as f:
        return f.read()


def recipe(title):
    """The text of the guide's subsection whose heading holds `title`."""
    text = guide_text()
    at = text.index("### ", text.index("## 8. Wiring the door into your BBS"))
    for part in re.split(r"\n(?=### )", text[at:]):
        if title in part.split("\n", 1)[0]:
            return part.split("\n## ", 1)[0]
    raise AssertionError("the guide has no recipe %r" % title)


def block(text, first_line):
    """The fenced code block of `text` whose first line begins with first_line."""
    for found in re.finditer(r"```[a-z]*\n(.*?)```", text, re.S):
        if found.group(1).startswith(first_line):
            return found.group(1)
    raise AssertionError("no code block beginning %r" % first_line)


def field(text, name):
    """The first `...` value of the table row "| name | ... |" in text."""
    found = re.search(r"^\| %s \| `([^`]*)`" % re.escape(name), text, re.M)
    assert found, "no %r row" % name
    return found.group(1)


class Board:
    """A BBS machine: the DIALDEX node directory with its database, the guide's wrapper script
    installed with that directory and the built door, and room for the package's own files."""

    def __init__(self):
        self.node = harness.make_node()
        for name in (harness.CONFIG_NAME, "DOOR.SYS", "DUMMYLOK.DAT"):
            os.remove(self.node.file(name))
        self.dexdir = self.node.path
        self.root = tempfile.mkdtemp(prefix="dialdex-bbs-")
        self.bin = os.path.join(self.root, "bin")
        os.makedirs(self.bin)
        wrapper = block(guide_text(), "#!/bin/sh\n# dialdex-door NODE DROPDIR")
        wrapper = wrapper.replace("dexdir=/srv/bbs/dialdex", "dexdir=" + self.dexdir)
        wrapper = wrapper.replace("/usr/local/bin/dialdex ", harness.DOOR + " ")
        assert harness.DOOR in wrapper and self.dexdir in wrapper, wrapper
        self.wrapper = self.script("dialdex-door", wrapper)

    def script(self, name, text, where=None):
        path = os.path.join(where or self.bin, name)
        with open(path, "w") as f:
            f.write(text.replace("/usr/local/bin/dialdex-door", os.path.join(self.bin,
                                                                              "dialdex-door")))
        os.chmod(path, 0o755)
        return path

    def dir(self, *parts):
        path = os.path.join(self.root, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def flag(self, node):
        return self.node.exists("NODE_USE.%d" % node)

    def close(self):
        self.node.remove()
        shutil.rmtree(self.root, ignore_errors=True)


def door32(comm, handle, bbs, node, minutes=60, eol="\r\n", emulation=1):
    return "".join(line + eol for line in [
        str(comm), str(handle), "38400", bbs, "5", "John Doe", "Johnny", "100", str(minutes),
        str(emulation), str(node)]).encode()


def door_sys(com, node, board_dir, eol="\r\n"):
    return "".join(line + eol for line in harness.door_sys_lines(
        com=com, node=node, board_dir=board_dir)).encode()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def environment():
    env = {k: v for k, v in os.environ.items() if not k.startswith("DIALDEX_")}
    env.pop("TERM", None)
    return env


# ---- how the packages start a door ----

def on_pty(argv, cwd, env, size=(25, 80), pass_fds=()):
    """The door on a fresh pty, cooked, as its controlling terminal and its standard input,
    output and error (forkpty, node-pty, a shell redirecting stdio to the caller)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", size[0], size[1], 0, 0))

    def controlling_terminal():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=slave,
                               pass_fds=pass_fds, start_new_session=True,
                               preexec_fn=controlling_terminal)
    os.close(slave)
    reader = harness._Reader(master)
    reader.start()
    return harness.Door(process, master, [], None, reader)


def on_socket(argv, cwd, env, caller_end, door_end):
    """The door with /dev/null as standard input and output and the caller's socket as its one
    other descriptor (Synchronet's socket I/O, WWIV's DOOR32 exec mode)."""
    process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               pass_fds=(door_end,), start_new_session=True)
    os.close(door_end)
    reader = harness._Reader(caller_end)
    reader.start()
    return harness.Door(process, caller_end, [], None, reader)


def tcp_pair():
    """Two ends of a real TCP connection over the loopback interface: (the caller's, the
    door's) descriptors."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    caller = socket.create_connection(listener.getsockname())
    door, _ = listener.accept()
    listener.close()
    return caller.detach(), door.detach()


def visit(door, board, node, leave=True):
    """The caller reaches the main menu on `node` and leaves with 0."""
    door.expect(PAUSE, timeout=20)
    door.send(b" ")
    menu = door.expect(MAIN, timeout=15)
    assert b"DIALDEX MAIN MENU" in menu
    assert board.flag(node), "no NODE_USE.%d while the caller is inside" % node
    if not leave:
        return
    door.send(b"0")
    door.expect(GOODBYE, timeout=15)
    status = door.wait(timeout=15)
    assert status == 0, (status, door.stderr_text())
    assert not board.flag(node)


# ---- the recipes ----

def test_synchronet_standard_io():
    board = Board()
    try:
        text = recipe("Synchronet")
        command = field(text, "Command Line")
        start = field(text, "Start-up Directory")
        assert start == "/srv/bbs/dialdex", start
        assert re.search(r"^\| I/O Method \| Standard \|", text, re.M), text
        for kind, name in (("0", "DOOR.SYS"), ("2", "DOOR32.SYS")):
            node_dir = board.dir("sbbs", "node3") + "/"
            # Synchronet writes LF only for native programs; DOOR.SYS line 33 is the node
            # directory, where the guide has DUMMYLOK.DAT created.
            if kind == "0":
                write(node_dir + "DUMMYLOK.DAT", b"")
                write(node_dir + name, door_sys("COM1:", 3, node_dir, eol="\n"))
            else:
                write(node_dir + name, door32(0, -1, "Synchronet BBS for Linux Version 3.20", 3,
                                              eol="\n"))
                command = command.replace(" 0 stdio", " 2 stdio")
            # "Use Shell or New Context: No": the line is split on blanks and run.
            argv = command.replace("%#", "3").replace("%n", node_dir).split(" ")
            argv[0] = board.wrapper
            env = environment()
            env["TERM"] = "pc3"  # ExternalTermANSI's default
            door = on_pty(argv, board.dexdir, env)
            try:
                visit(door, board, 3)
            finally:
                door.close()
            os.remove(node_dir + name)
    finally:
        board.close()


def test_synchronet_socket_io():
    board = Board()
    try:
        text = recipe("Synchronet")
        command = re.search(r"Command Line \| `([^`]*- off)`", text).group(1)
        node_dir = board.dir("sbbs", "node4") + "/"
        caller, bridge = tcp_pair()  # Synchronet's loopback "passthru" socket
        write(node_dir + "DOOR32.SYS", door32(2, bridge, "Synchronet BBS for Linux Version 3.20",
                                              4, eol="\n"))
        argv = command.replace("%#", "4").replace("%n", node_dir).split(" ")
        argv[0] = board.wrapper
        door = on_socket(argv, board.dexdir, environment(), caller, bridge)
        try:
            visit(door, board, 4)
            # Telnet off on the bridge: not one telnet command before the first screen.
            first = door.received.split(b"Dialdex Door", 1)[0]
            assert b"\xff" not in first, first
        finally:
            door.close()
    finally:
        board.close()


def test_mystic():
    board = Board()
    try:
        data = field(recipe("Mystic"), "Data")
        temp = board.dir("mystic", "temp2")
        # What Mystic writes on DOOR32.SYS lines 1 and 2 on Linux is not known: the recipe's
        # stdio holds whatever they say.
        write(os.path.join(temp, "DOOR32.SYS"), door32(2, -1, "Mystic BBS v1.12", 2))
        data = data.replace("/home/mystic", board.dir("mystic")).replace("%3", "2")
        data = data.replace("/usr/local/bin/dialdex-door", board.wrapper)
        door = on_pty(["/bin/sh", "-c", data], board.root, environment())
        try:
            visit(door, board, 2)
        finally:
            door.close()
    finally:
        board.close()


def enigma_config(text, mode):
    """cmd, args and cwd of the guide's config block for io: mode."""
    config = block(text, "config: {")
    cmd = re.search(r"cmd: (\S+)", config).group(1)
    cwd = re.search(r"cwd: (\S+)", config).group(1)
    args = re.findall(r'"([^"]*)"', re.search(r"args: \[(.*)\]", config).group(1))
    if mode == "stdio":
        found = re.search(r'`args: \[ ([^`]*) \]`', text.replace("\n", " "))
        args = re.findall(r'"([^"]*)"', found.group(1))
    assert cmd == "/usr/local/bin/dialdex-door" and cwd == "/srv/bbs/dialdex", config
    return args


def test_enigma_socket():
    board = Board()
    try:
        args = enigma_config(recipe("ENiGMA"), "socket")
        drop = board.dir("enigma", "drop", "node5")
        write(os.path.join(drop, "door32.sys"), door32(2, -1, "ENiGMA 1/2 v0.0.14", 5,
                                                        minutes=546))
        # ENiGMA listens on an ephemeral port of every address and bridges the first
        # connection to the caller: here the test's listener is the caller's end.
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("0.0.0.0", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        values = {"{node}": "5", "{dropFileDir}": drop, "{srvPort}": str(port)}
        argv = [board.wrapper] + [values.get(a, a) for a in args]
        pty_side = on_pty(argv, board.dexdir, environment())  # node-pty, sized to the caller
        try:
            listener.settimeout(10)
            connection, _ = listener.accept()
            reader = harness._Reader(connection.detach())
            reader.start()
            door = harness.Door(pty_side.process, reader.fd, [], None, reader)
            visit(door, board, 5)
            # Nothing of the door reached the pty ENiGMA started it on: its messages went to
            # the node's log.
            assert pty_side.received == b"", pty_side.received[:200]
            assert os.path.exists(os.path.join(board.dexdir, "node5.log"))
        finally:
            pty_side.close()
            listener.close()
    finally:
        board.close()


def test_enigma_stdio():
    board = Board()
    try:
        args = enigma_config(recipe("ENiGMA"), "stdio")
        drop = board.dir("enigma", "drop", "node6")
        # The snapshot's forms (2 and -1; COM1:) and pull request 787's (0 and 0; COM0:).
        for door32_sys, door_sys_com in ((door32(2, -1, "ENiGMA", 6), "COM1:"),
                                         (door32(0, 0, "ENiGMA", 6), "COM0:")):
            for kind, name, data in (("2", "door32.sys", door32_sys),
                                     ("0", "DOOR.SYS", door_sys(door_sys_com, 6, drop))):
                write(os.path.join(drop, name), data)
                write(os.path.join(drop, "DUMMYLOK.DAT"), b"")
                values = {"{node}": "6", "{dropFileDir}": drop}
                argv = [board.wrapper] + [values.get(a, a) for a in args]
                argv[3] = kind
                door = on_pty(argv, board.dexdir, environment(), size=(24, 80))
                try:
                    visit(door, board, 6)
                finally:
                    door.close()
                os.remove(os.path.join(drop, name))
    finally:
        board.close()


def wwiv_chain(text, mode):
    """The guide's "B) Filename" command line whose arguments end with `mode`."""
    lines = [re.sub(r"^B\) Filename: ", "", c) for c in re.findall(r"`([^`]*%N %I[^`]*)`", text)]
    return next(c for c in lines if c.endswith(mode))


def test_wwiv_door32_socket():
    board = Board()
    try:
        command = wwiv_chain(recipe("WWIV"), "- on")
        temp = board.dir("wwiv", "e", "7", "temp")
        caller, raw = tcp_pair()  # the caller's own socket, telnet and all
        # Comm type 0 with the caller's socket on line 2; line 9 in seconds: 300 s is 5
        # minutes, so the 5-minute warning comes at once (as minutes it never would).
        write(os.path.join(temp, "door32.sys"), door32(0, raw, "WWIV 5.8.0", 7, minutes=300))
        command = command.replace("%N", "7").replace("%I", temp)
        command = command.replace("/usr/local/bin/dialdex-door", board.wrapper)
        door = on_socket(["/bin/bash", "-c", command], temp, environment(), caller, raw)
        try:
            door.expect(PAUSE, timeout=20)
            door.send(b" ")
            door.expect(WARNING, timeout=15)
            door.expect(MAIN, timeout=15)
            assert board.flag(7)
            door.send(b"0")
            door.expect(GOODBYE, timeout=15)
            assert door.wait(timeout=15) == 0, door.stderr_text()
            assert not board.flag(7)
        finally:
            door.close()
    finally:
        board.close()


def test_wwiv_stdio():
    board = Board()
    try:
        command = wwiv_chain(recipe("WWIV"), "2 stdio")
        temp = board.dir("wwiv", "e", "8", "temp")
        # In STDIO mode line 2 may still name a socket of the caller's: the recipe keeps the door
        # on the pty, and the socket hears nothing.
        silent, named = socket.socketpair()
        write(os.path.join(temp, "door32.sys"), door32(0, named.fileno(), "WWIV 5.8.0", 8,
                                                        minutes=3600))
        command = command.replace("%N", "8").replace("%I", temp)
        command = command.replace("/usr/local/bin/dialdex-door", board.wrapper)
        door = on_pty(["/bin/bash", "-c", command], temp, environment(),
                      pass_fds=(named.fileno(),))
        named.close()
        try:
            visit(door, board, 8)
            silent.setblocking(False)
            try:
                heard = silent.recv(100)
            except BlockingIOError:
                heard = b""
            assert heard == b"", heard
        finally:
            door.close()
            silent.close()
    finally:
        board.close()


def test_talisman():
    board = Board()
    try:
        text = recipe("Talisman")
        script = block(text, "#!/bin/sh\n# /srv/bbs/dialdex/talisman-dialdex.sh")
        script = script.replace("/home/talisman", board.dir("talisman"))
        path = board.script("talisman-dialdex.sh", script)
        write(os.path.join(board.dir("talisman", "temp", "9"), "door32.sys"),
              door32(0, -1, "Talisman v0.48", 9))
        door = on_pty([path, "9"], board.dir("talisman"), environment())
        try:
            visit(door, board, 9)
        finally:
            door.close()
    finally:
        board.close()


def pcboard_sys(name="JOHN DOE", minutes=60):
    """A 128-byte PCBOARD.SYS as icy_board writes it for a caller: connect speed Local, port
    speed 57600."""
    record = bytearray(b" " * 128)
    record[11:12] = b"Y"
    record[13:18] = b"57600"
    record[18:23] = b"Local"
    record[23:25] = struct.pack("<h", 1)
    record[40:52] = b"SECRET".ljust(12)
    record[84:109] = name.encode().ljust(25)
    record[109:111] = struct.pack("<h", minutes)
    record[125:126] = b"0"
    return bytes(record)


def test_icy_board_pcboard_sys():
    board = Board()
    try:
        text = recipe("icy_board")
        assert 'drop_file = "PCBoard"' in text and "use_shell_execute = false" in text
        door_dir = board.dir("icy", "doors", "dialdex")
        script = board.script("dialdex-icy", block(text, "#!/bin/sh\n# doors/dialdex/dialdex-icy"),
                              where=door_dir)
        write(os.path.join(door_dir, "PCBOARD.SYS"), pcboard_sys())
        write(os.path.join(door_dir, "USERS.SYS"), b"\0" * 218)
        # No arguments, the executable's own directory, plain pipes; standard error inherited.
        stdin_r, stdin_w = os.pipe()
        stdout_r, stdout_w = os.pipe()
        process = subprocess.Popen([script], cwd=door_dir, env=environment(), stdin=stdin_r,
                                   stdout=stdout_w, stderr=subprocess.PIPE,
                                   start_new_session=True)
        os.close(stdin_r)
        os.close(stdout_w)
        reader = harness._Reader(stdout_r)
        reader.start()
        door = harness.Door(process, stdin_w, [], None, reader)
        try:
            visit(door, board, 0)
        finally:
            door.close()
    finally:
        board.close()


if __name__ == "__main__":
    harness.run_tests([
        test_synchronet_standard_io,
        test_synchronet_socket_io,
        test_mystic,
        test_enigma_socket,
        test_enigma_stdio,
        test_wwiv_door32_socket,
        test_wwiv_stdio,
        test_talisman,
        test_icy_board_pcboard_sys,
    ])
