"""A caller's session through the built dialdex on the sample database built by dexbuild:
banner, survey, main menu, browsing, non-stop mode, statistics with page stops, exit."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

PAUSE = b"(Press any Key to Continue)"
PROMPT = b"Please Enter Your Choice: "


def reach_main_menu(door):
    door.expect(b"Dialdex Door: A Database of PCBoards", timeout=15)
    door.expect(b"Version 1.6", timeout=5)
    door.expect(b"March 3, 1990", timeout=5)
    door.expect(b" " * 26 + b"Intializing ......... DONE\a", timeout=15)
    door.expect(PAUSE, timeout=15)
    door.send(b" ")
    return door.expect(PROMPT, timeout=15)


def database_records(node):
    with open(node.file("dialdex.rnd"), "rb") as f:
        data = f.read()
    return [data[i:i + 153] for i in range(0, len(data) - 152, 153)]


def test_browse_statistics_and_exit():
    node = harness.make_node(node=4)
    records = database_records(node)
    count = len(records)
    assert count > 20, "the sample database is too small for this test"
    # The configuration named in another case than on disk: found all the same.
    door = harness.start_door(node, line="device", args=["Door.Cfg"])
    try:
        menu = reach_main_menu(door)
        assert b"(%d PCBoards are currently in the database)\r\n" % count in menu
        assert node.exists("NODE_USE.4")

        door.send(b"1")
        shown = door.expect(b"Direction: FORWARD   (1 of %d)\r\n" % count, timeout=10)
        assert b"         Phone: \x1b[0;1;36m" + records[0][:14] + b"\r\n" in shown
        door.send(b" ")
        shown = door.expect(b"FORWARD   (2 of %d)\r\n" % count, timeout=10)
        assert records[1][:14] in shown
        door.send(b"E")
        shown = door.expect(b"BACKWARD  (%d of %d)\r\n" % (count, count), timeout=10)
        assert records[-1][:14] in shown
        door.send(b"2")  # a jump of 20 backward
        door.expect(b"BACKWARD  (%d of %d)\r\n" % (count - 20, count), timeout=10)
        door.send(b"Q")
        door.expect(PROMPT, timeout=10)

        # Statistics: the report with the More prompt at the page stop (23 lines a page).
        door.send(b"3")
        with open(node.file("pcboard.rpt"), "rb") as f:
            report = f.read()
        first_page = door.expect(b"MORE - ", timeout=10)
        assert report.splitlines()[1] in first_page or report.splitlines()[2] in first_page
        door.send(b"Y")
        door.expect(PAUSE, timeout=10)
        door.send(b" ")
        door.expect(PROMPT, timeout=10)

        door.send(b"0")
        assert door.wait(timeout=15) == 0
        assert door.received.endswith(b"\r\n\r\nReturning to Test Board.\r\n")
        assert not node.exists("NODE_USE.4")
    finally:
        door.close()
        node.remove()


def test_non_stop_runs_to_the_end_of_the_database():
    node = harness.make_node(node=5, graphics=False)
    count = len(database_records(node))
    door = harness.start_door(node, line="fd")
    try:
        reach_main_menu(door)
        door.send(b"1")
        door.expect(b"(1 of %d)\r\n" % count, timeout=10)
        door.send(b"N")
        door.expect(b"Entering FORWARD non-stop continuous mode.", timeout=10)
        door.expect(PAUSE, timeout=10)
        door.send(b" ")
        run = door.expect(b"You are currently at the end of the database.  Switching direction.",
                          timeout=30)
        # The run shows the first entry once more and then every other one, with no status line.
        assert run.count(b"  Baud Support: ") == count
        assert b"Direction:" not in run
        door.expect(PAUSE, timeout=10)
        door.send(b" ")
        door.expect(b"BACKWARD  (%d of %d)\r\n" % (count, count), timeout=10)
        door.send(b"\x1b")
        door.expect(PROMPT, timeout=10)
        door.send(b"\x1b")  # ESC at the main menu leaves like 0
        door.expect(b"0", timeout=5)
        assert door.wait(timeout=15) == 0
        assert not node.exists("NODE_USE.5")
    finally:
        door.close()
        node.remove()


def test_database_removed_during_the_session_ends_through_the_error_handler():
    node = harness.make_node(node=6)
    door = harness.start_door(node, line="device")
    try:
        reach_main_menu(door)
        os.remove(node.file("dialdex.rnd"))
        door.send(b"1")
        door.expect(b"\r\n\r\nError in Module VELDOOR. Error # =  53\r\n\r\n", timeout=10)
        assert door.wait(timeout=20) == 1
        assert node.exists("NODE_USE.6")  # the handler leaves the flag
        # The sysop's log gets the number and what failed; the caller saw only the number.
        assert "dialdex: error 53: " in door.stderr_text()
    finally:
        door.close()
        node.remove()


if __name__ == "__main__":
    harness.run_tests([
        test_browse_statistics_and_exit,
        test_non_stop_runs_to_the_end_of_the_database,
        test_database_removed_during_the_session_ends_through_the_error_handler,
    ])
