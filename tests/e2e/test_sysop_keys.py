"""The sysop's function keys on the real door: the door runs inside tmux as the sysop's terminal,
the caller is on a pty line. Chat (F10), the throw-back (F8), the status pages (Home, End, PgDn)
and the time keys (Up, Down), pressed with tmux's send-keys and read back with capture-pane."""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

ANSI = re.compile(rb"\x1b\[[0-9;]*[A-Za-z]")


def start(minutes=60):
    node = harness.make_node(node=1, minutes=minutes)
    door = harness.start_door_in_tmux(node, env={"SHELL": "/bin/sh"})
    door.wait_screen("(Press any Key to Continue)", timeout=15)
    door.send_keys("Space")
    door.wait_screen("Please Enter Your Choice:")
    door.expect(b"Please Enter Your Choice: ", timeout=5)
    return node, door


def still_running(door, seconds=1.0):
    time.sleep(seconds)
    return door.process.poll() is None


def test_chat_both_ways_and_escape_ends_it():
    node, door = start()
    try:
        door.send_keys("F10")
        door.expect(b"Hi, This is Sysop Name", timeout=10)
        door.wait_screen("Hi, This is Sysop Name")
        door.send_keys("hello")
        got = door.expect(b"o", timeout=10)
        assert b"\x1b[0;1;32m" in got, got  # the sysop's typing is green
        door.send(b"Hi There")
        door.wait_screen("helloHi There")  # one shared line, letters as typed
        door.send_keys("Escape")
        time.sleep(1.0)
        door.send(b"0")  # back at the main menu: the caller can leave
        rest = door.expect(b"Returning to Test Board.", timeout=10)
        assert b"\x1b[0;1;33m" in rest, rest
        assert door.wait(timeout=10) == 0
        text = ANSI.sub(b"", door.received)
        assert b"helloHi There" in text, text
    finally:
        door.close()
        node.remove()


def test_status_pages_stay_on_the_sysops_screen():
    node, door = start()
    try:
        rows = door.capture()
        assert rows[23].startswith(" 1 (38400) John Doe"), rows[23:]
        assert re.search(r"\d\d:\d\d  \d\d:\d\d$", rows[23].rstrip()), rows[23]
        door.send_keys("PgDn")
        rows = door.wait_screen("Pwrd : ************")
        assert "Springfield, IL" in rows[23] and "217-555-1212" in rows[23], rows[23:]
        assert "Subscription : 12/31/99" in rows[24], rows[24]
        assert not any("SECRET" in row for row in rows), rows
        door.send_keys("End")
        door.wait_screen("[F8] = Twit")
        door.send_keys("Home")
        rows = door.wait_screen("[End]=Keys")
        assert "TO = 12" in rows[24] and "Level = 100" in rows[24], rows[24]
        assert still_running(door, 0.5)
        for text in (b"Pwrd", b"Twit", b"[End]=Keys", b"SECRET"):
            assert text not in door.received, text
        door.send(b"0")
        assert door.wait(timeout=10) == 0
    finally:
        door.close()
        node.remove()


def test_time_keys_warn_and_end_the_session():
    node, door = start(minutes=7)
    try:
        door.send_keys("Down")  # 2 minutes left: the warning comes at once
        door.expect(b"You Have Less Than 5 Minutes Left!", timeout=10)
        door.send_keys("Up")
        time.sleep(0.5)
        door.send_keys("Down")
        assert still_running(door), "ended although Up had given 5 minutes"
        assert b"Expired" not in door.received
        door.send_keys("Down")  # below zero
        door.expect(b"Your Time Has Expired!", timeout=10)
        door.expect(b"Returning to Test Board.", timeout=10)
        assert door.wait(timeout=10) == 0
        assert b"You Have Less Than 5 Minutes Left!" not in door.received.split(
            b"You Have Less Than 5 Minutes Left!", 1)[1]  # once only
        assert node.exists("NODE_USE.1")  # a kit exit leaves the door's flag
    finally:
        door.close()
        node.remove()


def test_throw_back_with_f8():
    node, door = start()
    try:
        door.send_keys("F8")
        door.expect(b"Returning You To The BBS\r\n\x07", timeout=10)
        door.expect(b"Returning to Test Board.\r\n", timeout=10)
        assert door.wait(timeout=10) == 0
    finally:
        door.close()
        node.remove()


def test_caller_function_key_bytes_start_nothing():
    node, door = start()
    try:
        # The bytes of F10, F5 and F8 from the caller's terminal: caller keys the menu ignores
        # (they once left the door as an Esc); then the caller leaves with "0".
        door.send(b"\x1b[21~\x1b[15~\x1b[19~")
        assert still_running(door), "a function key of the caller's terminal left the door"
        door.send(b"0")
        assert door.wait(timeout=10) == 0
        received = door.received
        assert b"Hi, This is" not in received
        assert b"Has Exited To Dos" not in received
        assert b"Returning You To The BBS" not in received
        assert not node.exists("NODE_USE.1")  # the menu's own exit
    finally:
        door.close()
        node.remove()


if __name__ == "__main__":
    if not harness.tmux_available():
        print("skip: tmux is not installed")
        sys.exit(0)
    harness.run_tests([test_chat_both_ways_and_escape_ends_it,
                       test_status_pages_stay_on_the_sysops_screen,
                       test_time_keys_warn_and_end_the_session,
                       test_throw_back_with_f8,
                       test_caller_function_key_bytes_start_nothing])
