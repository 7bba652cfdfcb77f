"""The sysop's terminal: the door inside tmux, the caller on a pty line. The local screen is
drawn with its status rows at the bottom and CP437 glyphs as Unicode; the sysop's keys arrive as
the door's function keys."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

RULE = "\u2500" * 79


def start(shell="on"):
    node = harness.make_node(node=1)
    env = {"SHELL": "/bin/sh"}
    if shell is not None:
        env["DIALDEX_SHELL"] = shell
    door = harness.start_door_in_tmux(node, env=env)
    rows = door.wait_screen("(Press any Key to Continue)", timeout=15)
    assert "Dialdex Door: A Database of PCBoards" in rows[0]
    return node, door


def test_screen_status_rows_and_sysop_keys():
    node, door = start()
    try:
        rows = door.capture()
        assert "John Doe" in rows[23] and "[End]=Keys" in rows[24], rows[23:]
        door.send_keys("Space")  # the local keyboard answers the prompt as the caller would
        rows = door.wait_screen("Please Enter Your Choice:")
        assert "DIALDEX MAIN MENU" in rows[0], rows
        assert sum(row == RULE for row in rows) == 2, rows
        door.expect(b"Please Enter Your Choice: ", timeout=5)  # the caller sees the same menu

        door.send_keys("End")  # status page of the sysop's keys, with the arrows of CP437
        rows = door.wait_screen("[\u2191\u2193] = Time")
        assert "[F5] = Dos Shell" in rows[23], rows[23:]
        door.send_keys("Home")
        door.wait_screen("[End]=Keys")

        door.send_keys("Escape")  # a lone Esc, after the pause, is Esc: "0" at the main menu
        assert door.wait(timeout=10) == 0
        door.expect(b"0", timeout=5)
    finally:
        door.close()
        node.remove()


def test_shell_from_the_sysops_keyboard():
    node, door = start()
    try:
        door.send_keys("Space")
        door.wait_screen("Please Enter Your Choice:")
        door.send_keys("F5")
        door.expect(b"Has Exited To Dos, Please Wait ...", timeout=10)
        door.send_keys("echo answer-$((6*7))", "Enter")
        door.wait_screen("answer-42")
        door.send_keys("exit", "Enter")
        door.expect(b"I'm Back!", timeout=10)
        rows = door.wait_screen("[End]=Keys")  # screen and status line drawn again
        assert not any("answer-42" in row for row in rows), rows
        door.send(b"0")
        assert door.wait(timeout=10) == 0
    finally:
        door.close()
        node.remove()


def test_shell_is_off_without_dialdex_shell():
    """A BBS that starts the door on a pty gives the caller what looks like the sysop's terminal:
    without DIALDEX_SHELL=on, F5 only tells the sysop how to switch the shell on."""
    node, door = start(shell=None)
    try:
        door.send_keys("Space")
        door.wait_screen("Please Enter Your Choice:")
        door.send_keys("F5")
        rows = door.wait_screen("Set DIALDEX_SHELL=on where it is yours.")
        assert "The sysop's shell (F5) is off" in rows[23], rows[23:]
        assert "Please Enter Your Choice:" in "\n".join(rows), rows  # nothing else happened
        door.send_keys("Home")
        door.wait_screen("[End]=Keys")
        door.send(b"0")
        assert door.wait(timeout=10) == 0
        assert b"Has Exited To Dos" not in door.received
    finally:
        door.close()
        node.remove()


if __name__ == "__main__":
    if not harness.tmux_available():
        print("skip: tmux is not installed")
        sys.exit(0)
    harness.run_tests([test_screen_status_rows_and_sysop_keys, test_shell_from_the_sysops_keyboard,
                       test_shell_is_off_without_dialdex_shell])
