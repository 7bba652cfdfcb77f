"""Carrier loss at every kind of wait and output of the door.

Each case drives a caller to one wait (or into one run of output), checks the waiting door
costs next to no CPU, hangs the caller up and expects: the lost-carrier exit (status 0, the
local screen shows "Lost Carrier!"), within 5 seconds, the sysop's terminal back in its cooked
modes (icanon, echo). Chat and the DOS shell need the sysop's keyboard: those cases run the
door in a tmux pane and read `stty -a` of that pane after the door ended.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib  # noqa: E402
from faultlib import MAIN, PAUSE, PRIMARY, harness  # noqa: E402

IDLE_CPU_LIMIT = 0.1  # CPU seconds over a second of waiting
EXIT_LIMIT = 5.0


def first_area_code(node):
    with open(node.file("areacode.idx"), "rb") as f:
        return f.read(5)[2:5]


# Each route takes the door from its start to the wait under test; `waits` says whether the
# door then sits waiting for the caller (idle CPU measured) or is busy sending.
def at_banner_pause(door, node):
    door.expect(PAUSE, timeout=20)


def at_main_menu(door, node):
    faultlib.reach_main_menu(door)


def at_primary_menu(door, node):
    faultlib.reach_main_menu(door)
    door.send(b"2")
    door.expect(PRIMARY)


def in_area_code_input(door, node):
    at_primary_menu(door, node)
    door.send(b"1")
    door.expect(b"Please Enter an Area Code: ")
    door.send(b"2")  # a half-typed code
    door.expect(b"2")


def at_area_code_menu(door, node):
    at_primary_menu(door, node)
    code = first_area_code(node)
    door.send(b"1" + code + b"\r")
    door.expect(b"Press Your Choice for (%s) Search: " % code)


def in_search_variable_input(door, node):
    at_area_code_menu(door, node)
    door.send(b"G")
    door.expect(b"Global Search Variable 1: ")
    door.send(b"MOD")
    door.expect(b"MOD")


def at_9600_menu(door, node):
    at_primary_menu(door, node)
    door.send(b"2")
    door.expect(b"Press Your Choice for 9600 Baud Board Search")


def at_mnp_menu(door, node):
    at_primary_menu(door, node)
    door.send(b"3")
    door.expect(b"Press Your Choice for 2400 MNP Boards")


def at_more_prompt(door, node):
    faultlib.reach_main_menu(door)
    door.send(b"3")
    door.expect(b"MORE - ")


def at_statistics_pause(door, node):
    at_more_prompt(door, node)
    door.send(b"N")
    door.expect(PAUSE)


def in_browser(door, node):
    faultlib.reach_main_menu(door)
    door.send(b"1")
    door.expect(b"Direction: FORWARD   (1 of ")


def at_no_matches(door, node):
    at_primary_menu(door, node)
    door.send(b"4")
    door.expect(PAUSE)
    door.send(b" ")
    door.expect(b"Global Search Variable 1: ")
    door.send(b"QXQXQ\r\r")
    door.expect(b"Sorry, but your search has no matches.", timeout=30)


def in_non_stop_run(door, node):
    in_browser(door, node)
    door.send(b"N")
    door.expect(b"non-stop continuous mode.")
    door.expect(PAUSE)
    door.send(b" ")
    for _ in range(50):
        door.expect(b"Baud Support: ")


def in_global_scan(door, node):
    at_primary_menu(door, node)
    door.send(b"4")
    door.expect(PAUSE)
    door.send(b" ")
    door.expect(b"Global Search Variable 1: ")
    door.send(b"E\r")
    door.expect(b"Global Search Variable 2: ")
    door.send(b"\r")
    door.expect(b"Building Index .")  # the scan runs; the caller hangs up in it


def in_stalled_non_stop_run(door, node):
    """The caller's terminal stops reading mid-run (the line's buffers fill), then hangs up."""
    in_non_stop_run(door, node)
    door._reader.closed = True  # the harness stops draining the caller's end
    time.sleep(1.0)
    assert door.process.poll() is None


def at_updating_notice(door, node):
    door.expect(b"Sorry, but the database is currently being updated!", timeout=20)
    door.expect(PAUSE)


ROUTES = [  # (name, route, the door waits for the caller there)
    ("banner PauseForKey", at_banner_pause, True),
    ("main menu", at_main_menu, True),
    ("primary search menu", at_primary_menu, True),
    ("area code LineInput", in_area_code_input, True),
    ("area code search menu", at_area_code_menu, True),
    ("search variable LineInput", in_search_variable_input, True),
    ("9600 search menu", at_9600_menu, True),
    ("2400 MNP search menu", at_mnp_menu, True),
    ("statistics More prompt", at_more_prompt, True),
    ("statistics PauseForKey", at_statistics_pause, True),
    ("browser", in_browser, True),
    ("no matches PressAnyKey", at_no_matches, True),
    ("non-stop run", in_non_stop_run, False),
    ("global scan", in_global_scan, False),
    ("non-stop run, the caller's output stalled", in_stalled_non_stop_run, False),
    ("updating notice", at_updating_notice, True),
]


def check_lost_carrier(route, waits, line="device", sysop="pty"):
    node = faultlib.big_node(node=3)
    if route is at_updating_notice:
        open(node.file("UPDATING.NOW"), "wb").close()
    if line == "socket":
        door = faultlib.start_door_on_socket(node)
    else:
        door = harness.start_door(node, line=line, sysop=sysop)
    try:
        route(door, node)
        if waits:
            time.sleep(0.3)
            assert door.process.poll() is None, "the door ended on its own"
            cpu = faultlib.cpu_while_idle(door, 1.0)
            assert cpu < IDLE_CPU_LIMIT, "the waiting door spun: %.3f CPU s in 1 s" % cpu
        door.hang_up()
        status, took = faultlib.wait_exit(door, timeout=15)
        assert status == 0, "exit status %r; stderr: %s" % (status, door.stderr_text())
        assert took < EXIT_LIMIT, "the door took %.1f s to notice the hang-up" % took
        if sysop == "pty":
            time.sleep(0.1)
            assert faultlib.LOST in door.screen, door.screen[-400:]
            assert faultlib.line_modes(door._sysop.fd) == (True, True), \
                "the sysop's terminal was left in raw mode"
        assert faultlib.LOST not in door.received  # carrier loss ends silently towards the port
        # A kit exit leaves the node flag; the updating notice never raises it.
        assert node.exists("NODE_USE.3") == (route is not at_updating_notice)
    finally:
        door.close()
        node.remove()


def pane_route_to_main(door):
    door.wait_screen("(Press any Key to Continue)", timeout=20)
    door.send_keys("Space")
    door.wait_screen("Please Enter Your Choice:")
    door.expect(MAIN, timeout=5)


def check_pane_exit(door, pid):
    status, took, words, rows = door.wait_door_exit(timeout=15)
    assert status == 0, "\n".join(rows)
    assert took < EXIT_LIMIT, "the door took %.1f s to notice the hang-up" % took
    assert any("Lost Carrier!" in row for row in rows), "\n".join(rows)
    assert "icanon" in words and "echo" in words, "stty after the door: %s" % sorted(words)


def test_chat():
    if not harness.tmux_available():
        raise faultlib.Skip("tmux is not installed")
    node = harness.make_node(node=1)
    door = faultlib.start_door_in_pane(node)
    try:
        pid = door.door_pid()
        pane_route_to_main(door)
        door.send_keys("F10")
        door.expect(b"Hi, This is Sysop Name", timeout=10)
        door.send_keys("hello")
        door.expect(b"o", timeout=10)
        cpu = door.door_cpu_seconds(pid)
        time.sleep(1.0)
        cpu = door.door_cpu_seconds(pid) - cpu
        assert cpu < IDLE_CPU_LIMIT, "chat spun: %.3f CPU s in 1 s" % cpu
        door.hang_up()
        check_pane_exit(door, pid)
    finally:
        faultlib.close_pane(door)
        node.remove()


def test_shell():
    if not harness.tmux_available():
        raise faultlib.Skip("tmux is not installed")
    node = harness.make_node(node=1)
    door = faultlib.start_door_in_pane(node, env={"DIALDEX_SHELL": "on"})
    try:
        pid = door.door_pid()
        pane_route_to_main(door)
        door.send_keys("F5")
        door.expect(b"Has Exited To Dos, Please Wait ...", timeout=10)
        door.send_keys("echo in-the-shell-$((6*7))", "Enter")
        door.wait_screen("in-the-shell-42")
        door.hang_up()  # the caller leaves while the sysop is in the shell
        cpu = door.door_cpu_seconds(pid)
        time.sleep(1.0)
        cpu = door.door_cpu_seconds(pid) - cpu
        assert cpu < IDLE_CPU_LIMIT, "the door spun beside the shell: %.3f CPU s in 1 s" % cpu
        door.send_keys("echo still-$((2*3))", "Enter")
        door.wait_screen("still-6")
        door.send_keys("exit", "Enter")
        check_pane_exit(door, pid)
    finally:
        faultlib.close_pane(door)
        node.remove()


def test_main_menu_in_a_pane():
    """The same carrier loss with the sysop's terminal a real terminal emulator."""
    if not harness.tmux_available():
        raise faultlib.Skip("tmux is not installed")
    node = harness.make_node(node=1)
    door = faultlib.start_door_in_pane(node)
    try:
        pid = door.door_pid()
        pane_route_to_main(door)
        door.hang_up()
        check_pane_exit(door, pid)
    finally:
        faultlib.close_pane(door)
        node.remove()


def test_time_limit_while_the_caller_reads_nothing():
    """The caller stops reading in the middle of a non-stop run with a minute's time limit (which
    runs out after 30 seconds, as the time check rounds the minutes left): the door's sends wait
    for room on the line, but no longer than the time left, so the session ends at the limit as
    a time limit ends it (the local screen says so; what the caller no longer takes is dropped),
    not when the send's own minute without progress is over, as a lost carrier. The run starts
    20 seconds in: that minute would end the session 50 seconds late."""
    node = faultlib.big_node(node=3, minutes=1)
    door = harness.start_door(node, line="device", sysop="pty")
    try:
        started = time.monotonic()
        in_browser(door, node)
        time.sleep(max(0.0, 20 - (time.monotonic() - started)))
        door.send(b"N")
        door.expect(b"non-stop continuous mode.")
        door.expect(PAUSE)
        door.send(b" ")
        door.expect(b"Baud Support: ")
        door._reader.closed = True  # the harness stops draining the caller's end
        status, took = faultlib.wait_exit(door, timeout=90)
        ended = time.monotonic() - started
        assert status == 0, "exit status %r; stderr: %s" % (status, door.stderr_text())
        assert ended < 33, "the time limit ended the door after %.1f s" % ended
        time.sleep(0.1)
        assert b"Your Time Has Expired!" in door.screen, door.screen[-400:]
        assert b"Returning to Test Board." in door.screen, door.screen[-400:]
        assert faultlib.LOST not in door.screen, door.screen[-400:]
    finally:
        door.close()
        node.remove()


def tests(quick=False):
    """quick leaves out the case that waits out a minute's time limit."""
    cases = [("carrier loss: %s" % name, (lambda r=route, w=waits: check_lost_carrier(r, w)))
             for name, route, waits in ROUTES]
    for line in ("fd", "stdio", "socket"):
        cases.append(("carrier loss on a %s line: main menu" % line,
                      lambda ln=line: check_lost_carrier(at_main_menu, True, line=ln,
                                                         sysop="null")))
        cases.append(("carrier loss on a %s line: non-stop run" % line,
                      lambda ln=line: check_lost_carrier(in_non_stop_run, False, line=ln,
                                                         sysop="null")))
    cases += [("carrier loss: chat (tmux)", test_chat),
              ("carrier loss: DOS shell (tmux)", test_shell),
              ("carrier loss: main menu (tmux, stty)", test_main_menu_in_a_pane)]
    if not quick:
        cases.append(("the time limit while the caller reads nothing",
                      test_time_limit_while_the_caller_reads_nothing))
    return cases


if __name__ == "__main__":
    faultlib.run(tests())
