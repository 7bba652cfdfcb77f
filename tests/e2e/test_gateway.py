"""The gateway end to end (DIALDEX_GATEWAY=on): in the browser a caller presses C on a board's
record, is connected to the board's telnet address, uses the board and comes back; every call
that must not be made is refused with a message and a line on standard error; with the setting
unset every screen is as it was.

The boards are the small telnet servers of gateway_board.py, in a network namespace of their
own at a documentation address reached over a veth pair (gateway_board.Network), and listed in
databases built from a guide CSV and a SyncTERM directory. The caller is the real `telnet`
client in a tmux pane on a socket line: a front end hands the door the connection (with
DIALDEX_TELNET=on), and a relay between the client and the door keeps the bytes of the caller's
telnet line; once the caller is on a pty line, with the sysop's screen in tmux. The cases run
side by side, since two of them wait for bounds: the 10-second connect and the time limit.

The file re-runs itself in a network and mount namespace of its own, which needs root; where
they cannot be made it prints a skip line and passes.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.dont_write_bytecode = True  # no byte-code files in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import test_telnet_callers as telnet  # noqa: E402
import gateway_board  # noqa: E402
from gateway_board import BOARD_ADDRESS, DOOR_ADDRESS  # noqa: E402

GATEWAY = {"DIALDEX_GATEWAY": "on"}
PAUSE = b"(Press any Key to Continue)"
MENU = b"Please Enter Your Choice: "
COME_BACK = b"Ctrl-^ (Ctrl-6 on most keyboards)"
CLEAR = b"\x1b[2J"
# A session that returns the caller to the BBS (SIGTERM, the time limit) gives its last bytes a
# second to leave before it closes the line, and the board's connection with it; a hang-up
# closes both at once.
LAST_BYTES = 1.5
YELLOW, GREEN, BLUE, CYAN = b"\x1b[0;1;33m", b"\x1b[0;1;32m", b"\x1b[0;1;34m", b"\x1b[0;1;36m"
NAME = b"BBS/Sysop Name: " + CYAN  # the record's name line, before the name

# The names the door looks up, in its hosts file; the rest go to the board's name server, which
# answers "no such name", or nothing at all for a silent one.
HOSTS = [
    BOARD_ADDRESS + " board.example",
    "127.0.0.1 loop.example",
    "10.0.0.1 private.example",
    BOARD_ADDRESS + " mixed.example",
    "10.0.0.1 mixed.example",
    DOOR_ADDRESS + " self.example",
]


def status_line(position, count, call):
    """The browser's status line as the caller gets it: the key list in yellow and green, then
    the direction and the position; with `call`, "/C" before "/?", out of the blanks in front."""
    keys = [b"<SPACE>", b" or ", b"<RET>", b"/", b"+", b"/", b"-", b"/", b"1", b"..", b"9", b"/",
            b"B", b"/", b"E", b"/", b"N", b"/", b"Q"] + ([b"/", b"C"] if call else []) + \
        [b"/", b"?"]
    where = b"(%d of %d)" % (position, count)
    blanks = b" " * ((22 - len(where) - (2 if call else 0)) // 2)
    return (b"\r\n" + blanks +
            b"".join((YELLOW if i % 2 == 0 else GREEN) + piece for i, piece in enumerate(keys)) +
            BLUE + b"   Direction: FORWARD   " + where + b"\r\n")


def listed(boards, syncterm=(), minutes=60):
    """A node whose database lists `boards`, rows (name, sysop, host, port) of a guide CSV,
    and `syncterm`, entries (name, host, connection type, port) of a SyncTERM directory."""
    node = harness.make_node(database=False, minutes=minutes)
    lists = tempfile.mkdtemp(prefix="dialdex-gateway-lists-")
    csv = os.path.join(lists, "bbslist.csv")
    with open(csv, "w") as f:
        f.write("bbsName, bbsSysop, newLogin, TelnetAddress, bbsPort, sshPort, WebAddress, "
                "location, Modem, software\n")
        for name, sysop, host, port in boards:
            f.write('%s, %s, , %s, %d, , , "Here, XX", , Mystic\n' % (name, sysop, host, port))
    paths = [csv]
    if syncterm:
        paths.append(os.path.join(lists, "syncterm.lst"))
        with open(paths[-1], "w", newline="") as f:
            for name, host, kind, port in syncterm:
                f.write("[%s]\r\n\tAddress=%s\r\n\tConnectionType=%s\r\n\tPort=%d\r\n" %
                        (name, host, kind, port))
    build = subprocess.run([harness.DEXBUILD] + paths, cwd=node.path, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=60)
    shutil.rmtree(lists, ignore_errors=True)
    assert build.returncode == 0, build.stdout + build.stderr
    return node


def gateway_log(stderr):
    """The gateway's lines of the door's standard error."""
    return [line for line in stderr.splitlines()
            if line.startswith(("dialdex: call: ", "dialdex: call to "))]


def started(host, address, port):
    return "dialdex: call: node 1, caller John Doe, %s, %s, port %d" % (host, address, port)


def ended(host, how, connection):
    """A pattern for the line of a call's end: the bytes each way are the board's data (the CR
    NUL of the telnet standard one byte, the CR it stands for)."""
    return (r"dialdex: call to %s ended: %s, \d+ s, %d bytes to the board, %d bytes to the "
            r"caller$" % (re.escape(host), how, len(connection.data.replace(b"\r\0", b"\r")),
                          connection.sent_data))


class Relay:
    """Between the caller's telnet client and the door's front end, on 127.0.0.1: passes the
    bytes both ways, keeps what the door sent (read with expect, as harness.Door's), and passes
    on the end of either side."""

    def __init__(self, door_port):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.door_port = door_port
        self.from_door = bytearray()
        self.door_closed_at = None
        self.cond = threading.Condition()
        self._seen = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        client, _ = self.listener.accept()
        door = socket.create_connection(("127.0.0.1", self.door_port))
        threading.Thread(target=self._pump, args=(door, client, True), daemon=True).start()
        self._pump(client, door, False)

    def _pump(self, source, sink, from_door):
        while True:
            try:
                data = source.recv(65536)
            except OSError:
                data = b""
            if from_door:
                with self.cond:
                    self.from_door += data
                    if not data:
                        self.door_closed_at = time.monotonic()
                    self.cond.notify_all()
            if not data:
                try:
                    sink.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                return
            try:
                sink.sendall(data)
            except OSError:
                pass

    def expect(self, pattern, timeout=10):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                at = self.from_door.find(pattern, self._seen)
                if at >= 0:
                    got = bytes(self.from_door[self._seen:at + len(pattern)])
                    self._seen = at + len(pattern)
                    return got
                left = deadline - time.monotonic()
                if left <= 0 or self.door_closed_at is not None:
                    raise AssertionError("the caller did not receive %r within %ss; got %r" %
                                         (pattern, timeout, bytes(self.from_door[self._seen:])))
                self.cond.wait(min(left, 0.1))

    def wait_door_closed(self, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while self.door_closed_at is None:
                left = deadline - time.monotonic()
                assert left > 0, "the door did not close the caller's line"
                self.cond.wait(min(left, 0.1))
            return self.door_closed_at


OPEN = []  # the callers not closed yet: a case that never ends leaves its caller here


class TelnetCaller:
    """The telnet client in a tmux pane, through a Relay to a front end that starts the door
    with the connection as its line (DIALDEX_TELNET=on: the peer is a loopback address)."""

    def __init__(self, node, env):
        self.node = node
        OPEN.append(self)
        self.front = telnet.FrontEnd(node, "127.0.0.1", dict(env, DIALDEX_TELNET="on"))
        self.relay = Relay(self.front.port)
        self.pane = telnet.Pane(node.path, [telnet.TELNET, "127.0.0.1", str(self.relay.port)])
        self.expect = self.relay.expect

    def type(self, text):
        self.pane.tmux("send-keys", "-t", "caller", "-l", text)

    def keys(self, *keys):
        self.pane.keys(*keys)

    def finish(self):
        """The door's exit status and standard error, once it has ended."""
        return self.front.wait()

    def close(self):
        self.pane.close()
        self.front.close()
        self.node.remove()
        OPEN.remove(self)


class PtyCaller:
    """The caller on a pty line (harness.Door), the door's screen the sysop's, in tmux; the
    door's standard error goes to a file."""

    def __init__(self, node, env):
        self.node = node
        OPEN.append(self)
        self.log = node.file("stderr.log")
        master, slave = os.openpty()
        socket_path = os.path.join(node.path, ".tmux-door")
        settings = dict(env, DIALDEX_COM1=os.ttyname(slave))
        command = "exec env %s %s %s 2>%s" % (
            " ".join("%s='%s'" % kv for kv in settings.items()), harness.DOOR, node.config,
            self.log)
        subprocess.run(["tmux", "-S", socket_path, "-f", "/dev/null", "new-session", "-d", "-s",
                        "door", "-x", "80", "-y", "25", "-c", node.path, command], check=True,
                       timeout=10)
        subprocess.run(["tmux", "-S", socket_path, "set-option", "-t", "door", "remain-on-exit",
                        "on"], check=True, timeout=10)
        reader = harness._Reader(master)
        reader.start()
        self.door = harness.TmuxDoor(harness._TmuxPane(socket_path, "door"), master, [slave],
                                     None, reader)
        self.expect = self.door.expect

    def type(self, text):
        self.door.send(text.encode("latin-1"))

    def finish(self, timeout=10):
        status = self.door.wait(timeout=timeout)
        with open(self.log, errors="replace") as f:
            return status, f.read()

    def close(self):
        self.door.close()
        self.node.remove()
        OPEN.remove(self)


def to_browser(caller, count=1):
    """From the door's first pause to the first record of the browse of all boards; returns
    the caller's bytes of that screen."""
    caller.expect(PAUSE, timeout=20)
    caller.type(" ")
    caller.expect(MENU)
    caller.type("1")
    return caller.expect(status_line(1, count, True))


def call(caller, name, host, port):
    """C on the record shown, and Y: the question as the caller got it."""
    caller.type("C")
    asked = caller.expect(b"(Y/N)? ")
    assert asked.endswith(CYAN + b"To come back to DIALDEX from the board, press " + COME_BACK +
                          b".\r\n\x1b[0;1;37mConnect to " + name + b" at " + host +
                          b" port %d (Y/N)? " % port), asked
    caller.type("Y")
    return asked


def back_at_the_record(caller, name, position=1, count=1):
    """The pause after a call (or a call not made), then the record again, with the status line
    of the browser."""
    caller.expect(PAUSE)
    caller.type(" ")
    screen = caller.expect(status_line(position, count, True))
    assert CLEAR in screen and NAME + name + b"\r\n" in screen, screen


# ---- the cases ----

def case_a_telnet_caller_uses_a_board_and_comes_back(net):
    board = net.board()
    caller = TelnetCaller(listed([("Test Board", "Tess", "board.example", board.port)]), GATEWAY)
    name = b"Test Board - Tess"
    try:
        to_browser(caller)
        call(caller, name, b"board.example", board.port)
        first = board.connection(1)
        got = caller.expect(b"Command: ")
        assert (b"Looking up board.example ... (Esc cancels)\r\n"
                b"Connecting to %s port %d ... (Esc cancels)\r\n"
                b"Connected to Test Board - Tess.  Press %s to come back to DIALDEX.\r\n" %
                (BOARD_ADDRESS.encode(), board.port, COME_BACK)) in got, got
        # The board's 255 (IAC IAC on its line) is doubled again on the caller's telnet line.
        assert got.endswith(YELLOW + b"Welcome to the Test Board\r\nA\xff\xffB\r\nCommand: "), got
        # The board sees the BBS's address, not the caller's.
        assert first.peer == DOOR_ADDRESS, first.peer

        # The caller's keys as typed: an arrow as its three bytes, byte 255 (IAC IAC from the
        # client, IAC IAC again to the board: the board's data holds a 255 only for that),
        # Enter as the client sends it (CR NUL).
        caller.keys("Up")
        first.wait_data(b"\x1b[A")
        caller.keys("-H", "ff")
        first.wait_data(b"\xff")
        caller.type("hi")
        caller.keys("Enter")
        caller.expect(b"\r\nYou typed: \x1b[A\xff\xffhi\r\n")
        # The board answers at the CR; the NUL after it may come in a later segment.
        first.wait_data(b"\r\x00")
        assert bytes(first.data) == b"\x1b[A\xffhi\r\x00", bytes(first.data)
        # The door's answers to the board's negotiation.
        b = gateway_board
        assert sorted(first.commands) == sorted([("DO", b.ECHO), ("DO", b.SGA),
                                                 ("WILL", b.TTYPE), ("WILL", b.NAWS),
                                                 ("WONT", b.NEW_ENVIRON)]), first.commands
        assert sorted(first.subnegotiations) == [(b.TTYPE, b"\x00ANSI"),
                                                 (b.NAWS, b"\x00\x50\x00\x18")], \
            first.subnegotiations

        # The come-back key: the board's connection closes, the caller is back at the record.
        caller.keys("C-^")
        caller.expect(b"Back in DIALDEX.\r\n")
        first.wait_closed(timeout=2)
        assert b"\x1e" not in first.data, bytes(first.data)
        back_at_the_record(caller, name)

        # The board closing: the caller is told, and is back at the record.
        call(caller, name, b"board.example", board.port)
        second = board.connection(2)
        caller.expect(b"Command: ")
        caller.type("bye")
        caller.keys("Enter")
        got = caller.expect(b"The board closed the connection.\r\n")
        assert b"\r\nGoodbye!\r\n" in got, got
        back_at_the_record(caller, name)

        caller.type("Q")
        caller.expect(MENU)
        caller.type("0")
        status, stderr = caller.finish()
        assert status == 0, stderr
        lines = gateway_log(stderr)
        assert len(lines) == 4, stderr
        assert lines[0] == lines[2] == started("board.example", BOARD_ADDRESS, board.port), lines
        assert re.match(ended("board.example", "the caller came back", first), lines[1]), lines
        assert re.match(ended("board.example", "the board closed the connection", second),
                        lines[3]), lines
    finally:
        caller.close()


def case_the_come_back_key_while_the_board_floods(net):
    board = net.board(banner=b"".join(b"line %06d of a board that never stops talking\r\n" % n
                                      for n in range(100000)))
    caller = TelnetCaller(listed([("Test Board", "Tess", "board.example", board.port)]), GATEWAY)
    try:
        to_browser(caller)
        call(caller, b"Test Board - Tess", b"board.example", board.port)
        caller.expect(b"line 000100 of")
        pressed = time.monotonic()
        caller.keys("C-^")
        caller.expect(b"Back in DIALDEX.\r\n", timeout=10)
        assert time.monotonic() - pressed < 2.0, time.monotonic() - pressed
        back_at_the_record(caller, b"Test Board - Tess")
        assert board.connection(1).wait_closed(timeout=2)
    finally:
        caller.close()


# A board whose screen would leave the window: a clear, a cursor far below it, sequences the
# local screen does not know.
WILD_BANNER = (b"\x1b[2J\x1b[HWelcome to the Test Board\x1b[?1049h\x1b[6n\x1b[99;99H@@\x1b[=7h"
               b"\r\nA\xffB\r\nCommand: ")


def case_a_pty_caller_with_the_sysop_watching_until_the_time_is_up(net):
    board = net.board(banner=WILD_BANNER, negotiation=gateway_board.BINARY_NEGOTIATION)
    launched = time.monotonic()
    caller = PtyCaller(listed([("Test Board", "Tess", "board.example", board.port)], minutes=6),
                       GATEWAY)
    door = caller.door
    try:
        to_browser(caller)
        call(caller, b"Test Board - Tess", b"board.example", board.port)
        connection = board.connection(1)
        got = caller.expect(b"Command: ")
        # On a pty line the board's bytes arrive as the board sent them, 255 once.
        assert got.endswith(YELLOW + WILD_BANNER), got
        # The local screen: the board's text in the window (255 as its CP437 glyph), the
        # status rows kept.
        rows = door.wait_screen("Command:")
        assert rows[21:23] == ["A\u00a0B", "Command:"], rows
        assert rows[23].startswith(" 1 (38400) John Doe") and "@" not in rows[23], rows[23:]
        assert "[End]=Keys" in rows[24] and "@" not in rows[24], rows[24]

        # Binary both ways: CR goes as it is.
        caller.type("\x1b[A\xffhi\r")
        caller.expect(b"\r\nYou typed: \x1b[A\xffhi\r\n")
        assert bytes(connection.data) == b"\x1b[A\xffhi\r", bytes(connection.data)
        b = gateway_board
        assert ("DO", b.BINARY) in connection.commands, connection.commands
        assert ("WILL", b.BINARY) in connection.commands, connection.commands

        # The sysop's chat pauses the call: what the caller types meanwhile is chat.
        door.send_keys("F10")
        caller.expect(b"Hi, This is Sysop Name")
        caller.type("zz")
        caller.expect(b"zz")
        door.send_keys("Escape")
        caller.expect(YELLOW)  # the chat's end
        caller.type("q\r")
        connection.wait_data(b"q\r")
        assert bytes(connection.data) == b"\x1b[A\xffhi\rq\r", bytes(connection.data)

        # The sysop takes five minutes: the warning reaches the caller during the call; the
        # minute left ends the session 30 s after the door started, as the time check rounds.
        door.send_keys("Down")
        caller.expect(b"You Have Less Than 5 Minutes Left!")
        assert connection.closed_at is None
        caller.expect(b"Your Time Has Expired!", timeout=40)
        expired = time.monotonic()
        assert 29 <= expired - launched <= 35, expired - launched
        assert connection.wait_closed(timeout=3) - expired < LAST_BYTES
        status, stderr = caller.finish()
        assert status == 0, stderr
        lines = gateway_log(stderr)
        assert len(lines) == 2, stderr
        assert lines[0] == started("board.example", BOARD_ADDRESS, board.port), lines
        assert re.match(ended("board.example", "the session ended", connection), lines[1]), lines
    finally:
        caller.close()


def case_esc_while_connecting_and_the_connect_bound(net):
    port = net.full_port()
    caller = TelnetCaller(listed([("Quiet Board", "Qu", "board.example", port)]), GATEWAY)
    name = b"Quiet Board - Qu"
    connecting = b"Connecting to %s port %d ... (Esc cancels)\r\n" % (BOARD_ADDRESS.encode(), port)
    try:
        to_browser(caller)
        call(caller, name, b"board.example", port)
        caller.expect(connecting)
        time.sleep(0.5)
        pressed = time.monotonic()
        caller.keys("Escape")
        caller.expect(b"Call cancelled.\r\n", timeout=3)
        assert time.monotonic() - pressed < 1.5
        back_at_the_record(caller, name)

        call(caller, name, b"board.example", port)
        caller.expect(connecting)
        began = time.monotonic()
        caller.expect(b"Sorry, board.example did not answer (Connection timed out).\r\n",
                      timeout=15)
        assert 9.5 <= time.monotonic() - began <= 11.5, time.monotonic() - began
        back_at_the_record(caller, name)
        caller.type("Q")
        caller.expect(MENU)
        caller.type("0")
        status, stderr = caller.finish()
        assert status == 0, stderr
        assert gateway_log(stderr) == [
            "dialdex: call to board.example not made: %s port %d: Connection timed out" %
            (BOARD_ADDRESS, port)], stderr
    finally:
        caller.close()


# The calls that are not made: the board, its host, which port it lists (a board's, the
# loopback board's or one that nothing listens on), what the caller is told, the reason logged.
NOT_MADE = [
    ("Nowhere", "nowhere.invalid", "board", "could not be found (Name or service not known)",
     "Name or service not known"),
    ("Silent", "silent.example", "board", "could not be looked up in time",
     "looking up silent.example took longer than 5 seconds"),
    ("Loop", "loop.example", "loop", "cannot be called from here: 127.0.0.1 is a loopback address",
     "127.0.0.1 is a loopback address"),
    ("Private", "private.example", "board",
     "cannot be called from here: 10.0.0.1 is a private address", "10.0.0.1 is a private address"),
    # One refused address refuses the name, whatever the other (which comes first).
    ("Mixed", "mixed.example", "board",
     "cannot be called from here: 10.0.0.1 is a private address", "10.0.0.1 is a private address"),
    # The door's own address, refused even where DIALDEX_GATEWAY_ALLOW names its range.
    ("Self", "self.example", "board",
     "cannot be called from here: %s is an address of this host" % DOOR_ADDRESS,
     "%s is an address of this host" % DOOR_ADDRESS),
    ("Closed", "board.example", "closed", "did not answer (Connection refused)",
     "%s port %%(closed)d: Connection refused" % BOARD_ADDRESS),
]


def case_calls_not_made(net):
    loop = net.board(address="127.0.0.1")
    board = net.board()
    ports = {"board": board.port, "loop": loop.port, "closed": net.closed_port()}
    boards = [(name, "Op", host, ports[port]) for name, host, port, _, _ in NOT_MADE]
    caller = TelnetCaller(listed(boards), dict(GATEWAY, DIALDEX_GATEWAY_ALLOW="198.51.100.0/24"))
    count = len(NOT_MADE)
    # The address that may be called comes first: the one refused still refuses the name.
    assert socket.getaddrinfo("mixed.example", 23, proto=socket.IPPROTO_TCP)[0][4][0] == \
        BOARD_ADDRESS
    try:
        screen = to_browser(caller, count)
        seen = []
        for position in range(1, count + 1):
            shown = re.findall(re.escape(NAME) + rb"(\w+) - Op", screen)[-1].decode()
            seen.append(shown)
            _, host, port, told, _ = next(entry for entry in NOT_MADE if entry[0] == shown)
            call(caller, b"%s - Op" % shown.encode(), host.encode(), ports[port])
            began = time.monotonic()
            caller.expect(b"Sorry, %s %s.\r\n" % (host.encode(), told.encode()), timeout=8)
            took = time.monotonic() - began
            if host == "silent.example":
                assert 4.5 <= took <= 6.5, took
            else:
                assert took < 2, (host, took)
            back_at_the_record(caller, b"%s - Op" % shown.encode(), position, count)
            if position < count:
                caller.type(" ")
                screen = caller.expect(status_line(position + 1, count, True))
        assert sorted(seen) == sorted(entry[0] for entry in NOT_MADE), seen
        caller.type("Q")
        caller.expect(MENU)
        caller.type("0")
        status, stderr = caller.finish()
        assert status == 0, stderr
        expected = {"dialdex: call to %s not made: %s" % (host, why % ports)
                    for _, host, _, _, why in NOT_MADE}
        lines = gateway_log(stderr)
        assert len(lines) == count and set(lines) == expected, stderr
        assert not loop.connections and not board.connections
    finally:
        caller.close()


def case_an_allowed_loopback_board(net):
    """A board on 127.0.0.1 may be called once DIALDEX_GATEWAY_ALLOW names its range; it
    speaks binary both ways, so the telnet caller's Enter (CR NUL: the telnet standard's CR)
    reaches it as a CR."""
    loop = net.board(address="127.0.0.1", negotiation=gateway_board.BINARY_NEGOTIATION)
    caller = TelnetCaller(listed([("Loop", "Op", "loop.example", loop.port)]),
                          dict(GATEWAY, DIALDEX_GATEWAY_ALLOW="10.0.0.0/8, 127.0.0.0/8"))
    try:
        to_browser(caller)
        call(caller, b"Loop - Op", b"loop.example", loop.port)
        caller.expect(b"Connecting to 127.0.0.1 port %d" % loop.port)
        caller.expect(b"Welcome to the Test Board\r\nA\xff\xffB\r\nCommand: ")
        connection = loop.connection(1)
        caller.type("ok")
        caller.keys("Enter")
        caller.expect(b"\r\nYou typed: ok\r\n")
        assert ("DO", gateway_board.BINARY) in connection.commands, connection.commands
        caller.keys("C-^")
        caller.expect(b"Back in DIALDEX.\r\n")
        connection.wait_closed(timeout=2)
        assert bytes(connection.data) == b"ok\r", bytes(connection.data)
        back_at_the_record(caller, b"Loop - Op")
        caller.type("Q")
        caller.expect(MENU)
        caller.type("0")
        status, stderr = caller.finish()
        assert status == 0, stderr
        lines = gateway_log(stderr)
        assert len(lines) == 2, stderr
        assert lines[0] == started("loop.example", "127.0.0.1", loop.port), lines
        assert re.match(ended("loop.example", "the caller came back", connection), lines[1]), lines
    finally:
        caller.close()


def case_the_session_ends_mid_call(net, how, env=None):
    """The caller hangs up, or the BBS sends SIGTERM or SIGHUP, while the call runs: the board's
    connection closes, and so does the caller's line, at once (after SIGTERM, once the door has
    given the caller's last bytes their second)."""
    board = net.board()
    caller = TelnetCaller(listed([("Test Board", "Tess", "board.example", board.port)]),
                          dict(GATEWAY, **(env or {})))
    try:
        to_browser(caller)
        call(caller, b"Test Board - Tess", b"board.example", board.port)
        banner = caller.expect(b"Command: ")
        if env:  # a UTF-8 caller gets the board's 255 as the UTF-8 of its CP437 glyph
            assert banner.endswith(b"Welcome to the Test Board\r\nA\xc2\xa0B\r\nCommand: "), banner
        connection = board.connection(1)
        bound = LAST_BYTES if how == signal.SIGTERM else 1.0
        began = time.monotonic()
        if how == "hang-up":
            caller.pane.close()  # the client ends, and its connection with it
        else:
            os.kill(caller.front.door.pid, how)
            assert caller.relay.wait_door_closed(timeout=3) - began < bound
        assert connection.wait_closed(timeout=3) - began < bound
        status, stderr = caller.finish()
        assert status == 0, stderr
        lines = gateway_log(stderr)
        assert len(lines) == 2, stderr
        assert re.match(ended("board.example", "the session ended", connection), lines[1]), lines
    finally:
        caller.close()


def case_sigterm_while_connecting(net):
    """The set-up's waits end at a request to end too."""
    port = net.full_port()
    caller = TelnetCaller(listed([("Quiet Board", "Qu", "board.example", port)]), GATEWAY)
    try:
        to_browser(caller)
        call(caller, b"Quiet Board - Qu", b"board.example", port)
        caller.expect(b"Connecting to %s port %d" % (BOARD_ADDRESS.encode(), port))
        began = time.monotonic()
        os.kill(caller.front.door.pid, signal.SIGTERM)
        assert caller.relay.wait_door_closed(timeout=3) - began < LAST_BYTES
        status, stderr = caller.finish()
        assert status == 0, stderr
        assert gateway_log(stderr) == [], stderr
    finally:
        caller.close()


def case_the_screens_without_the_gateway(net):
    """With DIALDEX_GATEWAY unset the status line and the help are as they were and C is an
    unrecognised key; with it on, only a record with a telnet service offers C (SSH and RLogin
    are shown, not offered)."""
    board = net.board()

    def session(env):
        node = listed([("Test Board", "Tess", "board.example", board.port)],
                      syncterm=[("Secure Spot (SSH)", "secure.example", "SSH", 22),
                                ("Secure Spot (RLogin)", "secure.example", "RLogin", 513)])
        door = harness.start_door(node, env=env)
        seen = {}
        try:
            door.expect(PAUSE, timeout=20)
            door.send(b" ")
            door.expect(MENU)
            door.send(b"1")
            for position in (1, 2):
                screen = door.expect(b"(%d of 2)\r\n" % position)
                record = b"telnet" if b"Test Board - Tess" in screen else b"ssh"
                if record == b"ssh":  # shown, and not offered
                    assert (b"Internet: " + CYAN + b"ssh secure.example 22, rlogin secure.example "
                            b"513\r\n") in screen, screen
                seen[record, "status"] = screen[screen.rindex(b"\r\n", 0, -2):]
                for key in b"CZ?":
                    door.send(bytes([key]))
                    if key == ord("C") and env and record == b"telnet":
                        seen[record, key] = door.expect(b"(Y/N)? ")
                        door.send(b"N")  # no call: the record again
                    else:
                        seen[record, key] = door.expect(PAUSE)
                        door.send(b" ")
                    door.expect(b"(%d of 2)\r\n" % position)
                if position == 1:
                    door.send(b" ")
            door.send(b"Q")
            door.expect(MENU)
            door.send(b"0")
            assert door.wait(timeout=10) == 0
            return seen, door.stderr_text()
        finally:
            door.close()
            node.remove()

    off, stderr = session({})
    assert "gateway" not in stderr and "call" not in stderr, stderr
    on, _ = session(GATEWAY)
    plain = {record: off[record, "status"] for record in (b"telnet", b"ssh")}
    position = {record: 1 if plain[record].endswith(b"(1 of 2)\r\n") else 2 for record in plain}
    for record in (b"telnet", b"ssh"):
        assert plain[record] == status_line(position[record], 2, False), plain[record]
        # C does what any unrecognised key does: the help, unasked, without a C.
        assert off[record, ord("C")] == off[record, ord("Z")], off[record, ord("C")]
        assert b"to connect" not in off[record, ord("?")], off[record, ord("?")]
    assert on[b"ssh", "status"] == plain[b"ssh"]
    assert on[b"ssh", ord("C")] == on[b"ssh", ord("Z")] == off[b"ssh", ord("Z")]
    assert on[b"ssh", ord("?")] == off[b"ssh", ord("?")]
    assert on[b"telnet", "status"] == status_line(position[b"telnet"], 2, True)
    help_on = on[b"telnet", ord("?")]
    line = YELLOW + b"C" + GREEN + b" to connect to this board on the internet, and come back.\r\n"
    assert help_on.replace(line, b"") == off[b"telnet", ord("?")], help_on
    assert b"Connect to Test Board - Tess at board.example" in on[b"telnet", ord("C")]
    assert not board.connections


CASES = [
    ("a telnet caller uses a board and comes back",
     case_a_telnet_caller_uses_a_board_and_comes_back),
    ("the come-back key while the board floods", case_the_come_back_key_while_the_board_floods),
    ("a pty caller, the sysop watching, until the time is up",
     case_a_pty_caller_with_the_sysop_watching_until_the_time_is_up),
    ("Esc while connecting, and the connect bound",
     case_esc_while_connecting_and_the_connect_bound),
    ("calls not made", case_calls_not_made),
    ("an allowed loopback board", case_an_allowed_loopback_board),
    ("the caller hangs up mid-call", lambda net: case_the_session_ends_mid_call(net, "hang-up")),
    ("SIGTERM mid-call, a UTF-8 caller",
     lambda net: case_the_session_ends_mid_call(net, signal.SIGTERM,
                                                {"DIALDEX_CHARSET": "utf8"})),
    ("SIGHUP mid-call", lambda net: case_the_session_ends_mid_call(net, signal.SIGHUP)),
    ("SIGTERM while connecting", case_sigterm_while_connecting),
    ("the screens without the gateway", case_the_screens_without_the_gateway),
]


def run_side_by_side(net):
    """Runs every case on a thread of its own; prints each result as it ends and the counts."""
    results = {}
    lock = threading.Lock()

    def run(name, case):
        began = time.monotonic()
        try:
            case(net)
            outcome = "ok   %-58s %5.1fs" % (name, time.monotonic() - began)
            failed = False
        except Exception:  # noqa: BLE001 - report every failure
            outcome = "FAIL %s\n%s" % (name, traceback.format_exc())
            failed = True
        with lock:
            results[name] = failed
            print(outcome, flush=True)

    threads = [threading.Thread(target=run, args=case, daemon=True) for case in CASES]
    for thread in threads:
        thread.start()
    deadline = time.monotonic() + 120
    for thread in threads:
        thread.join(timeout=max(0, deadline - time.monotonic()))
    failed = sum(1 for name, _ in CASES if results.get(name, True))
    print("gateway: %d passed, %d failed" % (len(CASES) - failed, failed), flush=True)
    return failed


def main():
    if not shutil.which(telnet.TELNET) or not harness.tmux_available():
        print("skip: the telnet client or tmux is not installed")
        return 0
    if os.environ.get("DEX_GATEWAY_NAMESPACE") != "1":
        if os.geteuid() != 0 or not all(shutil.which(tool) for tool in ("unshare", "nsenter",
                                                                         "ip")) or \
                subprocess.run(["unshare", "-n", "-m", "true"],
                               capture_output=True).returncode != 0:
            print("skip: no network namespaces for the boards (needs root, unshare and ip)")
            return 0
        env = dict(os.environ, DEX_GATEWAY_NAMESPACE="1")
        return subprocess.run(["unshare", "-n", "-m", sys.executable, os.path.abspath(__file__)],
                              env=env).returncode
    directory = tempfile.mkdtemp(prefix="dialdex-gateway-")
    try:
        net = gateway_board.Network(directory, HOSTS)
    except (OSError, RuntimeError, subprocess.CalledProcessError) as e:
        print("skip: the boards' namespace could not be made: %s %s" %
              (e, getattr(e, "stderr", "") or ""))
        shutil.rmtree(directory, ignore_errors=True)
        return 0
    try:
        return 1 if run_side_by_side(net) else 0
    finally:
        for caller in list(OPEN):
            caller.close()
        net.close()
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
