"""Today's callers on a real TCP socket: a small telnet front end accepts the connection and hands
it to the door as fd:N, as some BBS packages hand a native door the caller's raw socket; the
caller is the inetutils `telnet` client (or busybox's) in a UTF-8 tmux pane, read back with
capture-pane (and, where libtelnet's telnet-proxy is installed, the negotiation as it logs it).
The telnet layer takes the client out of line mode, the client's window-size reports and option
requests never act as keys, a record holding byte 255 arrives whole, arrows work at the menus,
in the browser and at the area-code prompt, DEL erases, and a UTF-8 caller sees the rules and
"Zürich".

DIALDEX_TELNET's default: on for a peer that is not a loopback address, off for 127.0.0.1 (a
BBS's bridge that has done telnet already). The first case needs an address of this host that
is not a loopback one; the file runs in a network namespace of its own that has one (192.0.2.1,
on its loopback device, so nothing ever leaves it), when it may make one (as root), and skips
that case otherwise.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # no byte-code files in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

OWN_ADDRESS = "192.0.2.1"  # TEST-NET-1: in the namespace of this file only
SINGLE_RULE = "\u2500" * 79
PAUSE = "(Press any Key to Continue)"
MENU_PROMPT = "Please Enter Your Choice:"

# Five boards; the second holds byte 255 (telnet's IAC) in its name, the third CP437's u-umlaut.
LISTING = b"".join(line + b"\r\n" for line in [
    b"",
    b"                    NATIONAL LISTING OF PCBOARD BULLETIN BOARDS",
    b"",
    b"Phone Number      BBS Name                        Sysop Name",
    b"Modem Codes       Hours / Features",
    b"-" * 79,
    b"(201) 917-4387   Digital Systems                  Gary Wilson",
    b"12/24 MNP        6pm-8am - Games",
    b"-" * 79,
    b"(202) 911-2210   Byte\xffBoard                       Tess Sysop",
    b"12/24/96-usr     24 Hrs",
    b"-" * 79,
    b"(503) 999-9897   Z\x81rich Connection                Susan Phillips",
    b"12/24/96 V32     24 Hrs - Swiss",
    b"-" * 79,
    b"(503) 221-1111   Portland Place                   Al Jones",
    b"12/24            Evenings",
    b"-" * 79,
    b"(604) 555-1234   North Shore                      Bo Li",
    b"2400 MNP         24 Hrs",
    b"-" * 79,
])


def in_own_namespace():
    return os.environ.get("DEX_TELNET_NAMESPACE") == "1"


def enter_own_namespace():
    """Re-runs this file in a new network namespace with OWN_ADDRESS, when it can make one."""
    if in_own_namespace():
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        subprocess.run(["ip", "addr", "add", OWN_ADDRESS + "/32", "dev", "lo"], check=True)
        return
    if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("ip"):
        return
    if subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode != 0:
        return
    env = dict(os.environ, DEX_TELNET_NAMESPACE="1")
    sys.exit(subprocess.run(["unshare", "-n", sys.executable, os.path.abspath(__file__)],
                            env=env).returncode)


class Pane:
    """A UTF-8 terminal of 80x25 in a private tmux server, running the caller's client."""

    def __init__(self, directory, argv):
        self.socket = os.path.join(directory, ".tmux-caller")
        subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", "new-session", "-d", "-s",
                        "caller", "-x", "80", "-y", "25"] + argv, check=True, timeout=10)
        self.tmux("set-option", "-t", "caller", "remain-on-exit", "on")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket] + list(args), capture_output=True,
                              text=True, timeout=10).stdout

    def rows(self):
        return self.tmux("capture-pane", "-p", "-t", "caller").split("\n")

    def text(self):
        return "\n".join(self.rows())

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "caller", *keys)

    def wait_for(self, pattern, timeout=10):
        """Waits until the regular expression matches the screen; returns the match."""
        deadline = time.monotonic() + timeout
        while True:
            found = re.search(pattern, self.text())
            if found:
                return found
            if time.monotonic() > deadline:
                raise AssertionError("%r not on the caller's screen:\n%s" % (pattern, self.text()))
            time.sleep(0.05)

    def resize(self, rows):
        self.tmux("resize-window", "-t", "caller", "-y", str(rows))

    def close(self):
        self.tmux("kill-server")
        try:
            os.unlink(self.socket)
        except OSError:
            pass


class FrontEnd:
    """Listens on (address, an ephemeral port); the first connection becomes the door's line."""

    def __init__(self, node, address, env):
        family = socket.AF_INET6 if ":" in address else socket.AF_INET
        self.listener = socket.socket(family, socket.SOCK_STREAM)
        self.listener.bind((address, 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.node = node
        self.env = env
        self.door = None
        self.started = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        connection, _ = self.listener.accept()
        self.listener.close()
        fd = connection.detach()
        environment = dict(os.environ)
        for n in range(1, 5):
            environment.pop("DIALDEX_COM%d" % n, None)
        for name in ("DIALDEX_TELNET", "DIALDEX_CHARSET"):
            environment.pop(name, None)
        environment.update(self.env, DIALDEX_COM1="fd:%d" % fd)
        self.door = subprocess.Popen([harness.DOOR, self.node.config], cwd=self.node.path,
                                     env=environment, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     pass_fds=(fd,), start_new_session=True)
        os.close(fd)
        self.started.set()

    def wait(self, timeout=15):
        """The door's exit status and what it wrote on standard error."""
        assert self.started.wait(timeout), "no door was started"
        try:
            status = self.door.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.door.kill()
            self.door.wait()
            raise AssertionError("the door did not end")
        return status, self.door.stderr.read().decode(errors="replace")

    def alive(self):
        return self.door is not None and self.door.poll() is None

    def close(self):
        if self.door is not None and self.door.poll() is None:
            self.door.kill()
            self.door.wait()
        try:
            self.listener.close()
        except OSError:
            pass


TELNET = "inetutils-telnet" if shutil.which("inetutils-telnet") else "telnet"


def session(address, env, client=(TELNET,)):
    node = harness.make_node(listing=listing_file())
    front = FrontEnd(node, address, env)
    pane = Pane(node.path, list(client) + [address, str(front.port)])
    return node, front, pane


_listing = []


def listing_file():
    if not _listing:
        import tempfile
        directory = tempfile.mkdtemp(prefix="dialdex-listing-")
        path = os.path.join(directory, "pcboard.lst")
        with open(path, "wb") as f:
            f.write(LISTING)
        _listing.append(path)
    return _listing[0]


def close(node, front, pane):
    pane.close()
    front.close()
    node.remove()


def status_line(pane, position, direction):
    return pane.wait_for(r"Direction: %s\s+\(%d of 5\)" % (direction, position))


def free_port(address):
    with socket.socket() as s:
        s.bind((address, 0))
        return s.getsockname()[1]


def test_telnet_forced_on_a_loopback_socket():
    node = harness.make_node(listing=listing_file())
    front = FrontEnd(node, "127.0.0.1", {"DIALDEX_TELNET": "on"})
    # libtelnet's telnet-proxy between the client and the door logs the negotiation as another
    # telnet implementation reads it.
    proxy = proxy_log = None
    port = front.port
    if shutil.which("telnet-proxy"):
        port = free_port("127.0.0.1")
        proxy_log = os.path.join(node.path, "proxy.log")
        with open(proxy_log, "w") as log:
            proxy = subprocess.Popen(["telnet-proxy", "127.0.0.1", str(front.port), str(port)],
                                     stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 5
        while "LISTENING" not in open(proxy_log).read() and time.monotonic() < deadline:
            time.sleep(0.05)
    pane = Pane(node.path, [TELNET, "127.0.0.1", str(port)])
    try:
        pane.wait_for(re.escape(PAUSE), timeout=20)
        # Character mode: one key, no Enter, and the client echoes nothing itself.
        pane.keys("x")
        pane.wait_for(MENU_PROMPT)
        assert "x" not in pane.rows()[-2] + pane.rows()[-1]
        # The resize that threw callers out: a window-size report of 48 rows.
        pane.resize(48)
        time.sleep(0.8)
        assert front.alive(), "the door ended at a window-size report"
        pane.resize(25)
        # An arrow at the main menu is no Esc.
        pane.keys("Up")
        time.sleep(0.8)
        assert front.alive(), "an arrow at the main menu left the door"

        pane.keys("1")
        status_line(pane, 1, "FORWARD")
        pane.keys("Down")
        status_line(pane, 2, "FORWARD")
        # Byte 255 arrived as itself (shown as nothing or a replacement sign by the pane), and
        # the byte after it with it: a lone IAC would have eaten the B.
        pane.wait_for(r"Byte.?Board")
        pane.keys("Right")
        status_line(pane, 3, "FORWARD")
        pane.keys("Up")
        status_line(pane, 2, "BACKWARD")
        pane.keys("Left")
        status_line(pane, 1, "BACKWARD")
        pane.keys("End")
        status_line(pane, 5, "BACKWARD")
        pane.keys("Home")
        status_line(pane, 1, "FORWARD")
        # Other decoded keys do nothing in the browser: no help, no step.
        pane.keys("NPage", "IC", "DC", "F1", "Right")
        status_line(pane, 2, "FORWARD")
        assert "to display this help" not in pane.text()
        pane.keys("q")
        pane.wait_for(MENU_PROMPT)

        pane.keys("2")
        pane.wait_for("Please Select a Search Option:")
        pane.keys("1")
        pane.wait_for("Please Enter an Area Code:")
        # Left types nothing; DEL erases the 6; then 503.
        pane.keys("6", "Left", "BSpace", "503", "Enter")
        found = pane.wait_for(r"\[There are (\d+) \((\d+)\) PCBoards\]")
        assert found.groups() == ("2", "503"), found.group(0)
        pane.keys("0")
        pane.wait_for("Please Select a Search Option:")
        pane.keys("0")
        pane.wait_for(MENU_PROMPT)
        pane.keys("0")
        status, stderr = front.wait()
        assert status == 0, stderr
        assert "dialdex: telnet on: DIALDEX_TELNET=on" in stderr, stderr
        if proxy_log:
            log = open(proxy_log, errors="replace").read()
            # The door's three offers come first and are all it ever says: the client's answers
            # are taken without a word, and its window-size reports (48 rows: the byte "0") too.
            server = re.findall(r"^SERVER IAC .*$", log, re.M)
            assert server == ["SERVER IAC WILL 1 (ECHO)", "SERVER IAC WILL 3 (SGA)",
                              "SERVER IAC DO 31 (NAWS)"], log[:2000]
            assert log.index("SERVER IAC WILL 1") < log.index("SERVER DATA"), log[:2000]
            assert "CLIENT IAC DO 1 (ECHO)" in log and "CLIENT IAC DO 3 (SGA)" in log, log[:2000]
            assert re.search(r"CLIENT SUB 31 \(NAWS\) \[4 bytes\]: <0x00>P<0x00>0", log), log
    finally:
        if proxy is not None:
            proxy.kill()
            proxy.wait()
        close(node, front, pane)


def test_a_utf8_caller_on_a_raw_socket_gets_telnet_by_default():
    if not in_own_namespace():
        print("skip: no network namespace with an address of its own (needs root)")
        return
    node, front, pane = session(OWN_ADDRESS, {"DIALDEX_CHARSET": "utf8"})
    try:
        pane.wait_for(re.escape(PAUSE), timeout=20)
        pane.keys("Space")
        pane.wait_for(MENU_PROMPT)
        rows = pane.rows()
        assert sum(row == SINGLE_RULE for row in rows) == 2, rows
        pane.keys("2", "1")
        pane.wait_for("Please Enter an Area Code:")
        pane.keys("503", "Enter")
        pane.wait_for(r"\[There are 2 \(503\) PCBoards\]")
        pane.keys("1")
        pane.wait_for(r"\(1 of 2\)")
        pane.keys("Down")
        pane.wait_for(r"\(2 of 2\)")
        pane.wait_for("Z\u00fcrich Connection")
        pane.keys("Escape")
        pane.wait_for("Press Your Choice for")
        pane.keys("0", "0", "0")
        status, stderr = front.wait()
        assert status == 0, stderr
        assert "dialdex: telnet on: a TCP socket from %s" % OWN_ADDRESS in stderr, stderr
    finally:
        close(node, front, pane)


def test_a_loopback_peer_gets_no_telnet_by_default():
    node, front, pane = session("127.0.0.1", {})
    try:
        pane.wait_for(re.escape(PAUSE), timeout=20)
        # Nothing negotiated: the client stays in line mode and sends nothing before Enter.
        pane.keys("x")
        time.sleep(1.0)
        assert MENU_PROMPT not in pane.text()
        pane.keys("Enter")
        pane.wait_for(MENU_PROMPT)
        pane.keys("0", "Enter")
        status, stderr = front.wait()
        assert status == 0, stderr
        assert ("dialdex: telnet off: the peer 127.0.0.1 is a loopback address: the BBS has "
                "done telnet already") in stderr, stderr
    finally:
        close(node, front, pane)


def test_busybox_telnet_enter_is_one_key():
    if not shutil.which("busybox"):
        print("skip: busybox is not installed")
        return
    node, front, pane = session("127.0.0.1", {"DIALDEX_TELNET": "on"},
                                client=("busybox", "telnet"))
    try:
        pane.wait_for(re.escape(PAUSE), timeout=20)
        pane.keys("Enter")  # CR LF: one key, so the LF does not reach the main menu
        pane.wait_for(MENU_PROMPT)
        pane.keys("1")
        status_line(pane, 1, "FORWARD")
        pane.keys("Enter")
        status_line(pane, 2, "FORWARD")
        pane.keys("q")
        pane.wait_for(MENU_PROMPT)
        pane.keys("2", "1")
        pane.wait_for("Please Enter an Area Code:")
        pane.keys("503", "Enter")
        pane.wait_for(r"\[There are 2 \(503\) PCBoards\]")
        pane.keys("0", "0", "0")
        status, stderr = front.wait()
        assert status == 0, stderr
    finally:
        close(node, front, pane)


if __name__ == "__main__":
    if not shutil.which(TELNET) or not harness.tmux_available():
        print("skip: the telnet client or tmux is not installed")
        sys.exit(0)
    enter_own_namespace()
    harness.run_tests([
        test_telnet_forced_on_a_loopback_socket,
        test_a_utf8_caller_on_a_raw_socket_gets_telnet_by_default,
        test_a_loopback_peer_gets_no_telnet_by_default,
        test_busybox_telnet_enter_is_one_key,
    ])
