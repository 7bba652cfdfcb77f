"""While dexbuild rebuilds the database (UPDATING.NOW) the door turns the caller away."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

PAUSE = b"(Press any Key to Continue)"


def test_updating_flag_turns_the_caller_away_and_removes_a_stale_flag():
    node = harness.make_node(node=7)
    with open(node.file("UPDATING.NOW"), "wb") as f:
        f.write(b"flag\r\n")
    with open(node.file("NODE_USE.7"), "wb") as f:
        f.write(b"left over from an earlier session\r\n")
    door = harness.start_door(node, line="device")
    try:
        door.expect(b"Sorry, but the database is currently being updated!\r\n", timeout=15)
        door.expect(PAUSE, timeout=5)
        door.send(b" ")
        notice = door.expect(b"door later.  Thanks for your understanding.\r\n\a", timeout=10)
        assert b"\r\n" * 10 + b"\x1b[0;1;31mThe database is currently being updated" in notice
        door.expect(PAUSE, timeout=5)
        door.send(b" ")
        assert door.wait(timeout=15) == 0
        assert b"Intializing" not in door.received
        assert not node.exists("NODE_USE.7")
    finally:
        door.close()
        node.remove()


if __name__ == "__main__":
    harness.run_tests([test_updating_flag_turns_the_caller_away_and_removes_a_stale_flag])
