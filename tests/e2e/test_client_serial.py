"""A caller on a serial line: socat's pty pair is the null-modem cable, the door opens one end as
its COM1 device, a real serial terminal program (picocom, in its own tmux terminal) sits on the
other. The caller's keys reach the menus, picocom receives exactly the bytes a pty caller
receives, and the caller's hang-up is a lost carrier: "Lost Carrier!" on the sysop's screen, the
door gone at once, its node flag kept. The caller hangs up by quitting the terminal program
(socat sees its end closed and ends) at the main menu, or the cable is pulled (socat killed) at
the main menu and during non-stop output. Without picocom, a scripted caller on the cable's far
end stands in for it."""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

sys.dont_write_bytecode = True  # no byte-code files in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from test_client_terminal import Tmux  # noqa: E402

PAUSE = b"(Press any Key to Continue)"
MAIN = b"Please Enter Your Choice: "
KEY_BYTES = {"Space": b" ", "Enter": b"\r", "Escape": b"\x1b"}


class Cable:
    """socat's pty pair: the door's end (`door_end`) and the caller's end (`caller_end`). The
    caller's end gets no terminal options from socat (the caller's program sets its own): socat
    would hold that end open to keep them, and never see the caller close it. socat waits for
    the caller before it carries any byte."""

    def __init__(self, directory):
        self.door_end = os.path.join(directory, "ttyA")
        self.caller_end = os.path.join(directory, "ttyB")
        self._log = open(os.path.join(directory, "socat.log"), "wb")
        self.process = subprocess.Popen(
            ["socat", "-d", "-d", "pty,raw,echo=0,link=" + self.door_end,
             "pty,wait-slave,link=" + self.caller_end],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self._log,
            start_new_session=True)
        deadline = time.monotonic() + 10
        while not (os.path.exists(self.door_end) and os.path.exists(self.caller_end)):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise AssertionError("socat made no pty pair")
            time.sleep(0.02)

    def pull(self):
        """The cable is pulled: socat ends, both ends of the pair go away."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=10)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._log.close()


class Picocom:
    """picocom on the caller's end, in a terminal of its own; its log file holds every byte it
    received from the line."""

    name = "picocom"

    def __init__(self, tmux, cable, directory):
        self._tmux = tmux
        self.log = os.path.join(directory, "picocom.log")
        tmux.start("caller", ["picocom", "-q", "-b", "38400", "--nolock", "--noreset",
                              "-g", self.log, cable.caller_end], directory)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.log):  # picocom has the line open
            if time.monotonic() > deadline:
                raise AssertionError("picocom did not start:\n" + "\n".join(tmux.rows("caller")))
            time.sleep(0.02)

    def received(self):
        with open(self.log, "rb") as f:
            return f.read()

    def wait_for(self, text, timeout=10):
        self._tmux.wait_for("caller", text, timeout)

    def press(self, *keys):
        self._tmux.keys("caller", *keys)

    def gone(self):
        """picocom saw the line go away and ended."""
        return self._tmux.exit_status("caller") is not None

    def hang_up(self):
        """The caller quits picocom (its escape Ctrl-A, then Ctrl-X) and so closes the line."""
        self._tmux.keys("caller", "C-a", "C-x")


class ScriptedCaller:
    """The caller's end opened and read by this script, raw, when no picocom is installed."""

    name = "scripted caller"

    def __init__(self, tmux, cable, directory):
        self._fd = os.open(cable.caller_end, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self._fd, termios.TCSANOW)
        self._data = bytearray()
        self._open = True
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        while self._open:
            try:
                ready, _, _ = select.select([self._fd], [], [], 0.1)
                if ready:
                    chunk = os.read(self._fd, 65536)
                    if not chunk:
                        return
                    self._data += chunk
            except OSError:
                return

    def received(self):
        return bytes(self._data)

    def wait_for(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while text.encode("cp437") not in self._data:
            if time.monotonic() > deadline:
                raise AssertionError("%r not received; got %r" % (text, bytes(self._data[-300:])))
            time.sleep(0.05)

    def press(self, *keys):
        for key in keys:
            os.write(self._fd, KEY_BYTES.get(key, key.encode()))

    def gone(self):
        """The scripted caller's read found the line gone."""
        return not self._thread.is_alive()

    def hang_up(self):
        self.close()

    def close(self):
        if self._open:
            self._open = False
            self._thread.join()
            os.close(self._fd)


CALLER = Picocom if shutil.which("picocom") else ScriptedCaller


def session(caller, door_screen):
    """The key script: banner, main menu, the browser's first two boards, and back to the main
    menu, where the caller stays."""
    caller.wait_for("(Press any Key to Continue)", timeout=15)
    caller.press("Space")
    caller.wait_for("Please Enter Your Choice:")
    door_screen("Please Enter Your Choice:")
    caller.press("1")
    caller.wait_for("Direction: FORWARD   (1 of ")
    caller.press("Space")
    caller.wait_for("Direction: FORWARD   (2 of ")
    caller.press("Q")
    door_screen("DIALDEX MAIN MENU")


def pty_caller_bytes():
    """The same key script from a caller on a plain pty device line."""
    node = harness.make_node(node=1, graphics=False)
    door = harness.start_door(node, line="device")
    try:
        door.expect(PAUSE, timeout=15)
        door.send(b" ")
        door.expect(MAIN, timeout=10)
        door.send(b"1")
        door.expect(b"Direction: FORWARD   (1 of ", timeout=10)
        door.send(b" ")
        door.expect(b"Direction: FORWARD   (2 of ", timeout=10)
        door.send(b"Q")
        door.expect(MAIN, timeout=10)
        time.sleep(0.3)
        return door.received
    finally:
        door.close()
        node.remove()


class Line:
    """The door on the cable's far end from the caller, each in a terminal of its own."""

    def __init__(self, node):
        self.node = node
        self.directory = tempfile.mkdtemp(prefix="dialdex-serial-")
        self.tmux = Tmux("serial")
        self.cable = Cable(self.directory)
        self.caller = None
        try:
            self.caller = CALLER(self.tmux, self.cable, self.directory)
            self.tmux.start("door", [harness.DOOR, node.config], node.path,
                            {"DIALDEX_COM1": self.cable.door_end, "TERM": "screen"})
        except BaseException:
            self.close()
            raise

    def door_screen(self, text):
        return self.tmux.wait_for("door", text, timeout=10)

    def wait_received(self, pattern, count=1, timeout=10):
        deadline = time.monotonic() + timeout
        while self.caller.received().count(pattern) < count:
            if time.monotonic() > deadline:
                raise AssertionError("%r not received %d times" % (pattern, count))
            time.sleep(0.02)

    def hang_up_and_check_lost_carrier(self, hang_up):
        """The caller hangs up (`hang_up`(line)); the door ends at once through its lost
        carrier."""
        started = time.monotonic()
        hang_up(self)
        assert self.tmux.wait_exit("door", timeout=10) == 0
        assert time.monotonic() - started < 3, "the hang-up was noticed late"
        shown = "\n".join(self.tmux.rows("door"))
        assert "\n\nLost Carrier!\n" in shown, shown
        assert "Returning to" not in shown, shown
        assert self.node.exists("NODE_USE.1")  # a lost carrier is not one of the door's exits
        assert self.tmux.flag("door", "cursor_flag") == "1"  # the sysop's terminal given back
        assert self.tmux.modes_restored("door")
        deadline = time.monotonic() + 5
        while not self.caller.gone() and time.monotonic() < deadline:
            time.sleep(0.05)
        assert self.caller.gone(), "the caller's end is still up"

    def close(self):
        if isinstance(self.caller, ScriptedCaller):
            self.caller.close()
        self.cable.close()
        self.tmux.close()
        shutil.rmtree(self.directory, ignore_errors=True)


def the_caller_quits(line):
    line.caller.hang_up()


def the_cable_is_pulled(line):
    line.cable.pull()


def test_a_serial_session_and_the_callers_hang_up_at_the_main_menu():
    # Colour off: the caller's bytes then carry nothing that depends on the clock.
    expected = pty_caller_bytes()
    for hang_up in (the_caller_quits, the_cable_is_pulled):
        node = harness.make_node(node=1, graphics=False)
        line = Line(node)
        try:
            session(line.caller, line.door_screen)
            time.sleep(0.3)  # the door waits at its main menu now
            received = line.caller.received()
            assert received == expected, (CALLER.name, received[-400:], expected[-400:])
            line.hang_up_and_check_lost_carrier(hang_up)
        finally:
            line.close()
            node.remove()


def test_the_cable_pulled_during_non_stop_output():
    # Only the pulled cable here: a caller's program that quits in the middle of the output
    # leaves socat blocked writing to its end, so neither socat nor the door hears of it until
    # the door's send has made no progress for a minute (the door's rule for a stuck line).
    listing = tempfile.NamedTemporaryFile(prefix="dialdex-listing-", suffix=".lst")
    subprocess.run([os.path.join(harness.BUILD_DIR, "builder", "dexgen"), "32767", "1990"],
                   stdout=listing, check=True, timeout=60)
    node = harness.make_node(node=1, graphics=False, listing=listing.name)
    line = Line(node)
    try:
        line.wait_received(PAUSE, timeout=15)
        line.caller.press("Space")
        line.wait_received(MAIN)
        line.caller.press("1")
        line.wait_received(b"Direction: FORWARD   (1 of 32767)")
        line.caller.press("N")
        line.wait_received(b"Entering FORWARD non-stop continuous mode.")
        line.wait_received(PAUSE, count=2)
        line.caller.press("Space")
        line.wait_received(b"  Baud Support: ", count=200)  # the run is under way
        line.hang_up_and_check_lost_carrier(the_cable_is_pulled)
        assert b"You are currently at the end of the database." not in line.caller.received()
    finally:
        line.close()
        node.remove()
        listing.close()


if __name__ == "__main__":
    missing = [tool for tool in ("tmux", "socat") if shutil.which(tool) is None]
    if missing:
        print("skip: %s not installed (scripts/install-deps.sh installs them)" % ", ".join(missing))
        sys.exit(0)
    if CALLER is ScriptedCaller:
        print("note: picocom is not installed; a scripted caller stands in for it")
    harness.run_tests([
        test_a_serial_session_and_the_callers_hang_up_at_the_main_menu,
        test_the_cable_pulled_during_non_stop_output,
    ])
