"""The sysop's terminal misbehaving while a caller is inside: it closes (the sysop shuts the
window, an ssh session drops), it stops taking output (Ctrl-S, a stalled session, nobody
reading), its file description is non-blocking; and how the door leaves it at the end.

The caller is never held up by the local screen: when the terminal goes away the door goes on
without a local screen and keyboard; while it takes nothing the caller is served, the guards
fire and SIGTERM acts at once; when it takes output again the local screen catches up. At the
end the terminal is left as a terminal program leaves it: modes restored, the status rows
cleared, the cursor below the door's last line."""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib  # noqa: E402
import test_carrier as carrier  # noqa: E402
from faultlib import harness  # noqa: E402

# What the door writes last on its way out: attributes off, rows 24 and 25 (the status line)
# cleared, the cursor at row 24, column 1, shown.
TIDY_END = b"\x1b[0m\x1b[24;1H\x1b[J\x1b[?25h"


def stop_reading_sysop(door):
    """The sysop's terminal takes nothing more: the harness stops draining its pty."""
    door._sysop.closed = True
    time.sleep(0.3)  # the reader's select() ends


def resume_reading_sysop(door):
    reader = harness._Reader(door._sysop.fd)
    reader.start()
    return reader


def fill_sysop_terminal(door):
    """Fills the sysop's terminal's output buffer up to the brim, as a terminal that has taken
    nothing for a while has it, by writing to it beside the door until it takes no more."""
    name = os.readlink("/proc/%d/fd/1" % door.pid)
    fd = os.open(name, os.O_WRONLY | os.O_NONBLOCK | os.O_NOCTTY)
    try:
        while True:
            os.write(fd, b"." * 4096)
    except BlockingIOError:
        pass
    finally:
        os.close(fd)


def start_stalled_non_stop_run(door, node):
    """The browser, then the sysop's terminal stops taking output, then a non-stop run begins
    through the 32,767 boards (a screen of output for each)."""
    carrier.in_browser(door, node)
    stop_reading_sysop(door)
    fill_sysop_terminal(door)
    door.send(b"N")
    door.expect(b"non-stop continuous mode.")
    door.expect(faultlib.PAUSE)
    door.send(b" ")


def stalled_non_stop_run(door, node):
    """A non-stop run behind a stalled sysop's terminal must go on to the database's end."""
    start_stalled_non_stop_run(door, node)
    door.expect(b"You are currently at the end of the database.", timeout=60)
    door.expect(faultlib.PAUSE, timeout=10)


def test_terminal_closes():
    """The sysop closes the terminal that runs the door (its controlling terminal hangs up and
    SIGHUP arrives): the caller's line is still there, so the session goes on without a local
    screen, to its orderly end."""
    node = harness.make_node(node=1)
    door = harness.start_door(node, line="device", sysop="pty")
    try:
        faultlib.reach_main_menu(door)
        door._sysop.closed = True
        os.close(door._sysop.fd)  # the terminal window is gone
        time.sleep(0.5)
        assert door.process.poll() is None, "the door ended with the sysop's terminal: %s" % (
            door.stderr_text())
        door.send(b"2")
        door.expect(faultlib.PRIMARY, timeout=5)
        door.send(b"0")
        door.expect(faultlib.MAIN, timeout=5)
        door.send(b"0")
        door.expect(b"Returning to Test Board.", timeout=5)
        assert door.wait(timeout=10) == 0
        assert not node.exists("NODE_USE.1"), "the orderly exit left the node flag"
    finally:
        door.close()
        node.remove()


def test_local_session_ends_when_its_terminal_closes():
    """A local session (COM0:) has nobody but the sysop: when the sysop's terminal closes, the
    door ends at once instead of holding its node flag until the time limit."""
    node = harness.make_node(node=1, com="COM0:")
    door = harness.start_door(node, line="device", sysop="pty")
    try:
        deadline = time.monotonic() + 10
        while b"Press any Key" not in door.screen and time.monotonic() < deadline:
            time.sleep(0.05)
        assert b"Press any Key" in door.screen, door.screen[-300:]
        door._sysop.closed = True
        os.close(door._sysop.fd)  # the terminal window is gone
        status, took = faultlib.wait_exit(door, timeout=15)
        assert status == 0, "status %r; %s" % (status, door.stderr_text())
        assert took < carrier.EXIT_LIMIT, "the door took %.1f s to end" % took
        assert door.received == b"", door.received[-200:]
    finally:
        door.close()
        node.remove()


def test_sighup_on_stdio_is_a_lost_carrier():
    """With the caller on standard input and output a SIGHUP is the caller hanging up."""
    node = harness.make_node(node=1)
    door = harness.start_door(node, line="stdio")
    try:
        faultlib.reach_main_menu(door)
        sent = len(door.received)
        door.process.send_signal(signal.SIGHUP)
        status, took = faultlib.wait_exit(door, timeout=15)
        assert status == 0 and took < carrier.EXIT_LIMIT, "status %r after %.1f s" % (status, took)
        assert b"Returning to" not in door.received[sent:]
    finally:
        door.close()
        node.remove()


def check_stalled(end):
    """The sysop's terminal stops taking output in the middle of a non-stop run: the caller's
    run goes on, and SIGTERM, SIGHUP or the caller's hang-up still end the door at once."""
    node = faultlib.big_node(node=1)
    door = harness.start_door(node, line="device", sysop="pty")
    try:
        stalled_non_stop_run(door, node)
        sent = len(door.received)
        if end == "SIGTERM":
            door.process.send_signal(signal.SIGTERM)
        elif end == "SIGHUP":
            door.process.send_signal(signal.SIGHUP)
        else:
            door.hang_up()
        status, took = faultlib.wait_exit(door, timeout=15)
        assert status == 0, "status %r; %s" % (status, door.stderr_text())
        assert took < carrier.EXIT_LIMIT, "the door took %.1f s to end" % took
        if end == "SIGTERM":
            time.sleep(0.2)
            assert b"Returning to Test Board." in door.received[sent:]
        assert not any(f.startswith("core") for f in os.listdir(node.path))
    finally:
        door.close()
        node.remove()


def test_time_limit_while_stalled():
    """The sysop's terminal stops taking output in the middle of a non-stop run, with the caller's
    last minute running: the run goes on, and the time limit still ends the session on time, with
    its notice to the caller."""
    node = faultlib.big_node(node=1, minutes=1)
    door = harness.start_door(node, line="device", sysop="pty")
    try:
        started = time.monotonic()
        start_stalled_non_stop_run(door, node)
        door.expect(b"Your Time Has Expired!", timeout=90)
        door.expect(b"Returning to Test Board.", timeout=10)
        status, took = faultlib.wait_exit(door, timeout=15)
        assert status == 0, "status %r; %s" % (status, door.stderr_text())
        ended = time.monotonic() - started
        assert ended < 70, "the minute's limit ended the door after %.1f s" % ended
    finally:
        door.close()
        node.remove()


def check_catches_up(nonblocking):
    """The terminal takes nothing for a while, then reads again: the local screen shows what
    the caller sees now. With O_NONBLOCK on the terminal's description a full buffer is waited
    out the same way, never the end of the drawing; and the end is tidy."""
    node = faultlib.big_node(node=1)
    door = harness.start_door(node, line="device", sysop="pty",
                              sysop_nonblocking=nonblocking)
    reader = None
    try:
        stalled_non_stop_run(door, node)
        door.send(b" ")
        door.send(b"Q")  # out of the browser, back to the main menu
        door.expect(faultlib.MAIN, timeout=10)
        reader = resume_reading_sysop(door)
        deadline = time.monotonic() + 5
        while b"DIALDEX MAIN MENU" not in reader.data and time.monotonic() < deadline:
            time.sleep(0.05)
        assert b"DIALDEX MAIN MENU" in reader.data, \
            "the local screen did not catch up: %r" % bytes(reader.data[-300:])
        door.send(b"0")
        door.expect(b"Returning to Test Board.", timeout=5)
        assert door.wait(timeout=10) == 0
        time.sleep(0.2)
        assert bytes(reader.data).endswith(TIDY_END), bytes(reader.data[-120:])
        assert faultlib.line_modes(door._sysop.fd) == (True, True), \
            "the sysop's terminal was left in raw mode"
    finally:
        if reader is not None:  # before its descriptor is closed (and its number used again)
            reader.closed = True
            reader.join(2)
        door.close()
        node.remove()


def test_tidy_end_in_a_pane():
    """After the door the shell's next line comes right below the door's text: the status rows
    are blank, the modes cooked."""
    if not harness.tmux_available():
        raise faultlib.Skip("tmux is not installed")
    node = harness.make_node(node=1)
    door = faultlib.start_door_in_pane(node)
    try:
        carrier.pane_route_to_main(door)
        door.wait_screen("[End]=Keys")  # the status line is up
        door.send(b"0")
        status, took, words, rows = door.wait_door_exit(timeout=15)
        assert status == 0, "\n".join(rows)
        assert "icanon" in words and "echo" in words, "stty after the door: %s" % sorted(words)
        assert not any("[End]=Keys" in row for row in rows), "\n".join(rows)
        assert rows[23].startswith("DOOR-EXIT=0"), "\n".join(rows)
        assert "Returning to Test Board." in "\n".join(rows[:23]), "\n".join(rows)
    finally:
        faultlib.close_pane(door)
        node.remove()


def tests(quick=False):
    """quick leaves out the case that waits out a minute's time limit."""
    cases = [("the sysop's terminal closes: the session goes on", test_terminal_closes),
             ("SIGHUP with the caller on stdio is a lost carrier",
              test_sighup_on_stdio_is_a_lost_carrier),
             ("a local session ends when its terminal closes",
              test_local_session_ends_when_its_terminal_closes)]
    for end in ("SIGTERM", "SIGHUP", "hang-up"):
        cases.append(("a stalled sysop's terminal, then %s" % end,
                      lambda e=end: check_stalled(e)))
    cases.append(("a stalled sysop's terminal catches up", lambda: check_catches_up(False)))
    cases.append(("a non-blocking sysop's terminal catches up", lambda: check_catches_up(True)))
    cases.append(("the terminal left tidy (tmux)", test_tidy_end_in_a_pane))
    if not quick:
        cases.append(("a stalled sysop's terminal, then the time limit",
                      test_time_limit_while_stalled))
    return cases


if __name__ == "__main__":
    faultlib.run(tests())
