"""The boards' side of the gateway's end-to-end test (python3 standard library only).

The test runs in a network namespace and a mount namespace of its own (it re-runs itself under
`unshare -n -m`): that is the door's side. Network() wires it to a second network namespace, the
board's, over a veth pair: the door's end is DOOR_ADDRESS, the board's BOARD_ADDRESS, both in a
documentation range, so the board sits on none of the door's interfaces (the gateway refuses the
door's own addresses) and nothing ever leaves the two namespaces. The board's namespace is held
by a child process (`unshare -n cat`, which ends with this process); sockets are made in it by
switching this thread into it for the moment of the socket() call (setns), and they stay there.

In the board's namespace:
  Board        a small telnet server: it negotiates (WILL ECHO, WILL SGA, DO TTYPE, DO NAWS, an
               option a client must refuse, and binary both ways if asked), sends its banner, answers each line it gets with
               "You typed: LINE" and closes at "bye"; it records every connection's bytes, the
               commands and subnegotiations it got, the data (IAC IAC as 255), how much data it
               sent, and when the connection ended.
  full_port    a listener whose accept queue is full: a SYN to it is dropped, so a connect to it
               never gets an answer; closed_port, one that nothing listens on.
  NameServer   a name server that answers every question "no such name" (NXDOMAIN), but never
               answers one about a name that contains "silent".
The door's hosts file, resolv.conf (that name server) and nsswitch.conf ("files dns") are bind
mounts of this process's mount namespace: nothing on the machine is changed.
"""

import ctypes
import os
import socket
import subprocess
import threading
import time

DOOR_ADDRESS = "198.51.100.1"   # the door's end of the veth pair: an address of the door's host
BOARD_ADDRESS = "198.51.100.2"  # the board's namespace
_CLONE_NEWNET = 0x40000000

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, TTYPE, NAWS, NEW_ENVIRON = 0, 1, 3, 24, 31, 39
VERBS = {DONT: "DONT", DO: "DO", WONT: "WONT", WILL: "WILL"}

# What a board says first: it echoes and suppresses go-ahead, asks for the terminal type and the
# window size, and asks for an option the door must refuse.
NEGOTIATION = bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, TTYPE, IAC, DO, NAWS,
                     IAC, DO, NEW_ENVIRON])
# The same, and binary transmission both ways.
BINARY_NEGOTIATION = NEGOTIATION + bytes([IAC, WILL, BINARY, IAC, DO, BINARY])


def _run(*argv):
    subprocess.run(list(argv), check=True, stdin=subprocess.DEVNULL, capture_output=True,
                   timeout=10)


class Network:
    """The veth pair between the door's namespace (this process's) and the board's, and the
    door's name files. `hosts`: lines for the door's /etc/hosts."""

    def __init__(self, directory, hosts):
        self._libc = ctypes.CDLL(None, use_errno=True)
        _run("ip", "link", "set", "lo", "up")
        self._holder = subprocess.Popen(["unshare", "-n", "cat"], stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL)
        mine = os.readlink("/proc/self/ns/net")
        deadline = time.monotonic() + 5
        path = "/proc/%d/ns/net" % self._holder.pid
        while os.readlink(path) == mine:  # until the child has its namespace
            if time.monotonic() > deadline:
                raise RuntimeError("the board's namespace was not made")
            time.sleep(0.01)
        self._own = os.open("/proc/self/ns/net", os.O_RDONLY)
        self._board = os.open(path, os.O_RDONLY)
        _run("ip", "link", "add", "dexgw0", "type", "veth", "peer", "name", "dexgw1")
        _run("ip", "link", "set", "dexgw1", "netns", str(self._holder.pid))
        _run("ip", "addr", "add", DOOR_ADDRESS + "/24", "dev", "dexgw0")
        _run("ip", "link", "set", "dexgw0", "up")
        inside = ["nsenter", "-t", str(self._holder.pid), "-n"]
        _run(*inside, "ip", "addr", "add", BOARD_ADDRESS + "/24", "dev", "dexgw1")
        _run(*inside, "ip", "link", "set", "dexgw1", "up")
        _run(*inside, "ip", "link", "set", "lo", "up")
        self._lock = threading.Lock()  # one thread in the board's namespace at a time
        self._name_server = NameServer(self.in_board(
            lambda: socket.socket(socket.AF_INET, socket.SOCK_DGRAM)))
        self._keep = []
        files = {
            "/etc/hosts": "127.0.0.1 localhost\n" + "".join(line + "\n" for line in hosts),
            "/etc/resolv.conf": "nameserver %s\noptions timeout:30 attempts:1\n" % BOARD_ADDRESS,
            "/etc/nsswitch.conf": "hosts: files dns\n",
        }
        for target, text in files.items():
            source = os.path.join(directory, os.path.basename(target))
            with open(source, "w") as f:
                f.write(text)
            _run("mount", "--bind", source, target)

    def in_board(self, make):
        """make() run in the board's namespace (the sockets it makes stay there)."""
        with self._lock:
            if self._libc.setns(self._board, _CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns to the board's namespace")
            try:
                return make()
            finally:
                if self._libc.setns(self._own, _CLONE_NEWNET) != 0:
                    raise OSError(ctypes.get_errno(), "setns back")

    def board(self, banner=None, address=BOARD_ADDRESS, negotiation=NEGOTIATION):
        """A Board listening on (address, an ephemeral port): in the board's namespace, or, for
        a loopback address, in the door's own."""
        make = lambda: Board(address, banner, negotiation)  # noqa: E731
        return make() if address.startswith("127.") else self.in_board(make)

    def full_port(self):
        """A port of BOARD_ADDRESS whose listener never takes another connection."""
        def make():
            listener = socket.socket()
            listener.bind((BOARD_ADDRESS, 0))
            listener.listen(0)  # an accept queue of one connection
            filler = socket.socket()
            filler.connect(listener.getsockname())  # fills it: later SYNs are dropped
            return listener, filler
        self._keep.append(self.in_board(make))
        return self._keep[-1][0].getsockname()[1]

    def closed_port(self):
        """A port of BOARD_ADDRESS that nothing listens on: a connect to it is refused."""
        def make():
            with socket.socket() as unused:
                unused.bind((BOARD_ADDRESS, 0))
                return unused.getsockname()[1]
        return self.in_board(make)

    def close(self):
        self._holder.stdin.close()
        self._holder.wait(timeout=5)


class NameServer(threading.Thread):
    """On BOARD_ADDRESS port 53: NXDOMAIN for every question, none for a "silent" name."""

    def __init__(self, sock):
        super().__init__(daemon=True)
        sock.bind((BOARD_ADDRESS, 53))
        self.sock = sock
        self.start()

    def run(self):
        while True:
            query, peer = self.sock.recvfrom(512)
            if len(query) < 12 or b"silent" in query.lower():
                continue
            # The question's header with QR, RD, RA and RCODE 3 set, the question itself, no
            # answers.
            end = 12
            while end < len(query) and query[end] != 0:
                end += query[end] + 1
            question = query[12:end + 5]
            self.sock.sendto(query[:2] + b"\x81\x83\x00\x01\x00\x00\x00\x00\x00\x00" + question,
                             peer)


class Connection:
    """One connection to a Board, as the board saw it."""

    def __init__(self, sock, banner, negotiation):
        self.sock = sock
        self.peer = sock.getpeername()[0]
        self.banner = banner
        self.negotiation = negotiation
        self.raw = bytearray()        # everything received
        self.data = bytearray()       # the data in it: IAC IAC as 255, commands left out
        self.commands = []            # ("DO", 1), ("WILL", 24), ...
        self.subnegotiations = []     # (option, bytes)
        self.sent_data = 0            # data bytes sent (IAC IAC counted once)
        self.closed_at = None         # monotonic time the connection ended
        self.cond = threading.Condition()
        self._state = "data"
        self._line = bytearray()
        threading.Thread(target=self._serve, daemon=True).start()

    def send_data(self, data):
        self.sent_data += len(data)
        self.sock.sendall(data.replace(b"\xff", b"\xff\xff"))

    def _serve(self):
        try:
            self.sock.sendall(self.negotiation)
            self.send_data(self.banner)
            while True:
                chunk = self.sock.recv(4096)
                if not chunk:
                    break
                with self.cond:
                    self.raw += chunk
                    for byte in chunk:
                        self._take(byte)
                    self.cond.notify_all()
        except OSError:
            pass
        with self.cond:
            self.closed_at = time.monotonic()
            self.cond.notify_all()
        self.sock.close()

    def _take(self, byte):
        state = self._state
        if state == "data":
            if byte == IAC:
                self._state = "iac"
            else:
                self._data(byte)
        elif state == "iac":
            if byte == IAC:
                self._data(byte)
                self._state = "data"
            elif byte in VERBS:
                self._state = byte
            elif byte == SB:
                self._state, self._sb = "sb", bytearray()
            else:
                self._state = "data"
        elif state in VERBS:
            self.commands.append((VERBS[state], byte))
            if state == WILL and byte == TTYPE:
                self.sock.sendall(bytes([IAC, SB, TTYPE, 1, IAC, SE]))  # SEND
            self._state = "data"
        elif state == "sb":
            if byte == IAC:
                self._state = "sb-iac"
            else:
                self._sb.append(byte)
        elif state == "sb-iac":
            if byte == SE:
                self.subnegotiations.append((self._sb[0], bytes(self._sb[1:])))
                self._state = "data"
            else:
                self._sb.append(byte)
                self._state = "sb"

    def _data(self, byte):
        self.data.append(byte)
        if byte == 0x0D:
            line = bytes(self._line)
            self._line.clear()
            if line == b"bye":
                self.send_data(b"\r\nGoodbye!\r\n")
                self.sock.shutdown(socket.SHUT_RDWR)
            else:
                self.send_data(b"\r\nYou typed: " + line + b"\r\n")
        elif byte not in (0x00, 0x0A):
            self._line.append(byte)

    def wait(self, predicate, timeout=10, what="the condition"):
        deadline = time.monotonic() + timeout
        with self.cond:
            while not predicate(self):
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("the board saw no %s within %ss: data %r, closed %r" %
                                         (what, timeout, bytes(self.data), self.closed_at))
                self.cond.wait(min(left, 0.1))

    def wait_data(self, ending, timeout=10):
        """Waits until the data received ends with `ending`."""
        self.wait(lambda c: bytes(c.data).endswith(ending), timeout, "data ending %r" % ending)

    def wait_closed(self, timeout=10):
        """Waits until the door closed its end; returns when (time.monotonic())."""
        self.wait(lambda c: c.closed_at is not None, timeout, "end of the connection")
        return self.closed_at


class Board:
    """A telnet board listening on (address, an ephemeral port)."""

    BANNER = b"Welcome to the Test Board\r\nA\xffB\r\nCommand: "

    def __init__(self, address, banner=None, negotiation=NEGOTIATION):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((address, 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.banner = banner if banner is not None else self.BANNER
        self.negotiation = negotiation
        self.connections = []
        self.cond = threading.Condition()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return
            with self.cond:
                self.connections.append(Connection(sock, self.banner, self.negotiation))
                self.cond.notify_all()

    def connection(self, number, timeout=10):
        """The `number`th connection (1, 2, ...), once it has come."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while len(self.connections) < number:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("no connection %d to the board on port %d within %ss" %
                                         (number, self.port, timeout))
                self.cond.wait(min(left, 0.1))
            return self.connections[number - 1]
