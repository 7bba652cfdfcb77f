"""Node flags that hold: two sessions that share a node number never leave the second one open
to a rebuild when the first leaves, and a flag left by a door that was killed is named as stale
by dexbuild and cleared by dexbuild --clear-stale, never by hand."""
import os
import signal
import subprocess
import sys

sys.dont_write_bytecode = True  # no byte-code files in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

PAUSE = b"(Press any Key to Continue)"
MAIN = b"Please Enter Your Choice: "
BUSY = b"Sorry, but node %d is reporting Dialdex in use now."
STALE = b"NODE_USE.%d is stale (no door holds it); --clear-stale removes it."


def reach_main_menu(door):
    door.expect(PAUSE, timeout=20)
    door.send(b" ")
    door.expect(MAIN, timeout=15)


def dexbuild(node, *options):
    return subprocess.run([harness.DEXBUILD] + list(options) + [harness.SAMPLE_LISTING],
                          cwd=node.path, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=120)


def database(node):
    with open(node.file("dialdex.rnd"), "rb") as f:
        return f.read()


def test_two_doors_on_node_0_and_a_build_between_their_exits():
    # No DUMMYLOK.DAT: DOOR.SYS's node 4 counts as node 0 for both sessions.
    node = harness.make_node(node=4)
    os.remove(node.file("DUMMYLOK.DAT"))
    before = database(node)
    os.remove(node.file("dialdex.rnd"))  # a build that ran would write it again
    with open(node.file("dialdex.rnd"), "wb") as f:
        f.write(before[:153])
    first = harness.start_door(node, line="device")
    second = harness.start_door(node, line="socket")
    try:
        reach_main_menu(first)
        reach_main_menu(second)
        first.send(b"0")
        assert first.wait(timeout=15) == 0
        assert node.exists("NODE_USE.0"), "the first to leave removed the second one's flag"

        build = dexbuild(node)
        assert build.returncode == 3, build.stdout
        assert BUSY % 0 in build.stdout and b"stale" not in build.stdout, build.stdout
        build = dexbuild(node, "--clear-stale")
        assert build.returncode == 3 and b"Removed" not in build.stdout, build.stdout
        assert database(node) == before[:153], "a build ran under a session"

        second.send(b"1")  # the session goes on over the database it opened
        second.expect(b"(1 of 1)", timeout=10)
        second.send(b"Q")
        second.expect(MAIN, timeout=10)
        second.send(b"0")
        assert second.wait(timeout=15) == 0
        assert not node.exists("NODE_USE.0")
        assert dexbuild(node).returncode == 0
        assert database(node) == before
    finally:
        first.close()
        second.close()
        node.remove()


def test_a_flag_left_by_a_killed_door_is_stale_and_cleared_by_the_build():
    node = harness.make_node(node=2)
    door = harness.start_door(node, line="device")
    try:
        reach_main_menu(door)
        build = dexbuild(node)
        assert build.returncode == 3 and STALE % 2 not in build.stdout, build.stdout
        os.kill(door.pid, signal.SIGKILL)
        door.wait(timeout=10)
        assert node.exists("NODE_USE.2")

        build = dexbuild(node)
        assert build.returncode == 3, build.stdout
        assert BUSY % 2 + b"\n" + STALE % 2 + b"\n" in build.stdout, build.stdout
        assert STALE % 2 in build.stderr
        assert node.exists("NODE_USE.2") and not node.exists("UPDATING.NOW")

        build = dexbuild(node, "--clear-stale")
        assert build.returncode == 0, build.stdout
        assert b"Removed the stale flag NODE_USE.2 (no door held it).\n" in build.stdout
        assert b"DIALDEX conversion complete!" in build.stdout
        assert not node.exists("NODE_USE.2")
    finally:
        door.close()
        node.remove()


if __name__ == "__main__":
    harness.run_tests([
        test_two_doors_on_node_0_and_a_build_between_their_exits,
        test_a_flag_left_by_a_killed_door_is_stale_and_cleared_by_the_build,
    ])
