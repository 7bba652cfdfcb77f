"""A caller on a pty line: the banner, the main menu, leaving with 0, hanging up."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

BANNER = b"Dialdex Door: A Database of PCBoards"
PAUSE = b"(Press any Key to Continue)"
PROMPT = b"Please Enter Your Choice: "


def reach_main_menu(door):
    door.expect(BANNER, timeout=15)
    door.expect(b"Intializing ......... DONE", timeout=15)
    door.expect(PAUSE, timeout=15)
    door.send(b" ")
    return door.expect(PROMPT, timeout=15)


def test_device_caller_sees_banner_and_leaves_with_0():
    node = harness.make_node(node=1)
    door = harness.start_door(node, line="device")
    try:
        menu = reach_main_menu(door)
        assert b"DIALDEX MAIN MENU" in menu
        assert b"0 - Exit DIALDEX Door" in menu
        assert node.exists("NODE_USE.1")
        door.send(b"0")
        door.expect(b"0", timeout=5)  # the choice is echoed
        assert door.wait(timeout=15) == 0
        assert not node.exists("NODE_USE.1")  # the door's own exit removes its flag
    finally:
        door.close()
        node.remove()


def test_hang_up_at_main_menu_ends_the_door_quickly():
    for line in ("device", "socket"):
        node = harness.make_node(node=2)
        door = harness.start_door(node, line=line)
        try:
            reach_main_menu(door)
            time.sleep(0.3)  # the door is waiting now
            start = time.monotonic()
            door.hang_up()
            door.wait(timeout=10)
            assert time.monotonic() - start < 3, "carrier loss noticed late on " + line
            assert node.exists("NODE_USE.2")  # carrier loss is not one of the door's own exits
        finally:
            door.close()
            node.remove()


def test_every_kind_of_line_gives_the_caller_the_same_bytes():
    # Colour off: the menu then carries no clock or timing-dependent bytes.
    seen = {}
    for line in ("device", "fd", "socket", "stdio"):
        node = harness.make_node(node=3, graphics=False)
        door = harness.start_door(node, line=line)
        try:
            seen[line] = reach_main_menu(door)
            door.send(b"0")
            assert door.wait(timeout=15) == 0, line
            seen[line] = door.received
        finally:
            door.close()
            node.remove()
    assert seen["fd"] == seen["device"]
    assert seen["socket"] == seen["device"]
    # A stdio pty starts in cooked mode: had the door not made it raw, LF would arrive as CR LF.
    assert seen["stdio"] == seen["device"]
    assert b"\r\r\n" not in seen["stdio"]


def test_a_device_that_is_no_terminal_is_no_line():
    """/dev/zero never ends and /dev/null has nobody on it: as the caller's line each is refused
    at start-up with the reason, at once, leaving no node flag."""
    node = harness.make_node(node=1)
    try:
        for device in ("/dev/zero", "/dev/null"):
            env = dict(os.environ, DIALDEX_LINE=device)
            start = time.monotonic()
            door = subprocess.run([harness.DOOR, node.config], cwd=node.path, env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=20)
            assert door.returncode == 1, door
            assert time.monotonic() - start < 10
            assert (b"dialdex: Could Not Initialize Communications Port: %s (DIALDEX_LINE): "
                    b"not a terminal\n" % device.encode()) in door.stderr, door.stderr
            assert not node.exists("NODE_USE.1")
    finally:
        node.remove()


if __name__ == "__main__":
    harness.run_tests([
        test_device_caller_sees_banner_and_leaves_with_0,
        test_hang_up_at_main_menu_ends_the_door_quickly,
        test_every_kind_of_line_gives_the_caller_the_same_bytes,
        test_a_device_that_is_no_terminal_is_no_line,
    ])
