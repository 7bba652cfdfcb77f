"""SIGTERM and SIGHUP to a running door at each kind of point: the banner, its pause, the main
menu, the browser, a non-stop run, a global scan, the More prompt, a line input. Either ends
the door promptly (< 5 s) with status 0 and the sysop's terminal back in cooked mode, and no
core; SIGHUP is a lost carrier ("Lost Carrier!" on the local screen, nothing more to the
caller), SIGTERM a return to the board ("Returning to ..." to the caller)."""
import os
import select
import signal
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib  # noqa: E402
import test_carrier as carrier  # noqa: E402
from faultlib import harness  # noqa: E402


def at_banner(door, node):
    door.expect(b"Dialdex Door: A Database of PCBoards", timeout=20)


POINTS = [
    ("banner", at_banner),
    ("banner PauseForKey", carrier.at_banner_pause),
    ("main menu", carrier.at_main_menu),
    ("browser", carrier.in_browser),
    ("non-stop run", carrier.in_non_stop_run),
    ("global scan", carrier.in_global_scan),
    ("More prompt", carrier.at_more_prompt),
    ("search variable LineInput", carrier.in_search_variable_input),
]


def check_signal(sig, route):
    node = faultlib.big_node(node=4)
    door = harness.start_door(node, line="device", sysop="pty")
    try:
        route(door, node)
        sent = len(door.received)
        door.process.send_signal(sig)
        status, took = faultlib.wait_exit(door, timeout=15)
        assert status == 0, "exit status %r (negative: killed by the signal); stderr: %s" % (
            status, door.stderr_text())
        assert took < carrier.EXIT_LIMIT, "the door took %.1f s to end" % took
        assert not any(f.startswith("core") for f in os.listdir(node.path))
        time.sleep(0.1)
        assert faultlib.line_modes(door._sysop.fd) == (True, True), \
            "the sysop's terminal was left in raw mode"
        assert door.screen.endswith(b"\x1b[0m\x1b[24;1H\x1b[J\x1b[?25h"), door.screen[-200:]
        if sig == signal.SIGHUP:
            assert faultlib.LOST in door.screen, door.screen[-400:]
            assert b"Returning to" not in door.received[sent:]
        else:
            assert b"Returning to Test Board." in door.received[sent:], door.received[-300:]
    finally:
        door.close()
        node.remove()


def check_signal_while_stalled(sig):
    """The caller's terminal has stopped reading (XOFF, a frozen client, a stalled network) in
    the middle of a non-stop run, so the door waits to send. The signal must still end it
    promptly, not only when the send gives up as a stalled line."""
    node = faultlib.big_node(node=4)
    door = harness.start_door(node, line="device", sysop="pty")
    try:
        carrier.in_stalled_non_stop_run(door, node)
        door.process.send_signal(sig)
        status, took = faultlib.wait_exit(door, timeout=10)
        assert took < carrier.EXIT_LIMIT, "the door took %.1f s to end" % took
        assert status == 0, "exit status %r; stderr: %s" % (status, door.stderr_text())
        time.sleep(0.1)
        assert faultlib.line_modes(door._sysop.fd) == (True, True), \
            "the sysop's terminal was left in raw mode"
        if sig == signal.SIGHUP:
            assert faultlib.LOST in door.screen, door.screen[-400:]
    finally:
        door.close()
        node.remove()


def test_sigterm_on_a_slow_line():
    """SIGTERM while a non-stop run fills a line that is slow but working (the caller reads
    about 2.5 KB a second, so the door's sends keep waiting, as on any modem line): the
    door still says goodbye ("Returning to ...") and ends promptly, not as a lost carrier."""
    node = faultlib.big_node(node=4)
    door = harness.start_door(node, line="device", sysop="pty")
    try:
        carrier.in_non_stop_run(door, node)
        door._reader.closed = True  # the harness stops reading; a slow reader takes over
        time.sleep(0.3)
        got = bytearray()
        fast = threading.Event()  # after the door's end: take what the line still holds

        def slow_reader():
            idle = 0
            while idle < 10:
                try:
                    ready, _, _ = select.select([door._master], [], [], 0.05)
                    if not ready:
                        idle += fast.is_set()
                        continue
                    chunk = os.read(door._master, 65536 if fast.is_set() else 256)
                except OSError:
                    break
                if not chunk:
                    break
                got.extend(chunk)
                if not fast.is_set():
                    time.sleep(0.1)
        reader = threading.Thread(target=slow_reader, daemon=True)
        reader.start()
        time.sleep(0.5)
        door.process.send_signal(signal.SIGTERM)
        status, took = faultlib.wait_exit(door, timeout=15)
        fast.set()
        reader.join(10)
        assert took < carrier.EXIT_LIMIT, "the door took %.1f s to end" % took
        assert status == 0
        assert b"Returning to Test Board." in got, \
            "the goodbye was lost; the local screen ends %r" % door.screen[-120:]
    finally:
        door.close()
        node.remove()


def check_early_signals(sig):
    """The signal at varied moments of the start-up, before the first prompt."""
    seen = []
    # Many at once after the start: a signal in the moment the handlers go in was once lost
    # (about one start in a hundred), and the door ran on as if nothing had come.
    for delay in (0.0,) * 60 + (0.005, 0.02, 0.05, 0.1):
        node = harness.make_node(node=4)
        door = harness.start_door(node, line="device", sysop="pty")
        try:
            time.sleep(delay)
            door.process.send_signal(sig)
            status, took = faultlib.wait_exit(door, timeout=15)
            assert took < carrier.EXIT_LIMIT, "%.3f s: took %.1f s to end" % (delay, took)
            assert status == 0 or status == -sig and door.screen == b"", \
                "signal after %.3f s: status %r; screen %r" % (delay, status, door.screen[-200:])
            time.sleep(0.05)
            assert faultlib.line_modes(door._sysop.fd) == (True, True), \
                "signal after %.3f s: the sysop's terminal was left in raw mode" % delay
            seen.append("%.0f ms: %s" % (delay * 1000, "ended 0" if status == 0 else
                                         "killed before it drew anything"))
        finally:
            door.close()
            node.remove()
    print("      " + ", ".join(sorted(set(seen), key=seen.index)))


def check_signal_in_pane(sig, where):
    """The signal while the sysop chats with the caller, or works in the shell (which is left
    afterwards): the door ends as above once the sysop's terminal is its own again."""
    if not harness.tmux_available():
        raise faultlib.Skip("tmux is not installed")
    node = harness.make_node(node=1)
    door = faultlib.start_door_in_pane(node, env={"DIALDEX_SHELL": "on"})
    try:
        pid = door.door_pid()
        carrier.pane_route_to_main(door)
        if where == "chat":
            door.send_keys("F10")
            door.expect(b"Hi, This is Sysop Name", timeout=10)
            os.kill(pid, sig)
        else:
            door.send_keys("F5")
            door.expect(b"Has Exited To Dos, Please Wait ...", timeout=10)
            door.send_keys("echo in-the-shell-$((6*7))", "Enter")
            door.wait_screen("in-the-shell-42")
            os.kill(pid, sig)
            time.sleep(0.5)
            door.send_keys("echo still-$((2*3))", "Enter")
            door.wait_screen("still-6")  # the sysop's shell goes on
            door.send_keys("exit", "Enter")
        status, took, words, rows = door.wait_door_exit(timeout=15)
        assert status == 0, "\n".join(rows)
        assert took < carrier.EXIT_LIMIT, "the door took %.1f s to end" % took
        assert "icanon" in words and "echo" in words, "stty after the door: %s" % sorted(words)
        if sig == signal.SIGHUP:
            assert any("Lost Carrier!" in row for row in rows), "\n".join(rows)
        else:
            door.expect(b"Returning to Test Board.", timeout=5)
    finally:
        faultlib.close_pane(door)
        node.remove()


def tests():
    cases = []
    for sig in (signal.SIGHUP, signal.SIGTERM):
        for name, route in POINTS:
            cases.append(("%s at the %s" % (sig.name, name),
                          lambda s=sig, r=route: check_signal(s, r)))
        cases.append(("%s during start-up" % sig.name, lambda s=sig: check_early_signals(s)))
        cases.append(("%s with the caller's output stalled" % sig.name,
                      lambda s=sig: check_signal_while_stalled(s)))
        for where in ("chat", "shell"):
            cases.append(("%s in %s (tmux)" % (sig.name, where),
                          lambda s=sig, w=where: check_signal_in_pane(s, w)))
    cases.append(("SIGTERM on a slow line: the goodbye still sent", test_sigterm_on_a_slow_line))
    return cases


if __name__ == "__main__":
    faultlib.run(tests())
