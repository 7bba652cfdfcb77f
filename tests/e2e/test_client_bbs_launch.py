"""A BBS-style launch: the BBS gives the door a pty of its own as standard input, output and error
and as its controlling terminal, in cooked mode (echo, line editing, CR/LF mapping), and names it
with DIALDEX_COM1=stdio. The door makes the line raw while it runs (typed keys are not echoed by
the tty, single keys act without Enter, LF is not turned into CR LF), the caller receives exactly
the bytes a caller on a device line receives for the same keys, the BBS gets its terminal modes
back when the door leaves, and a hang-up (the pty master closed: SIGHUP) is a lost carrier."""
import os
import pty
import re
import subprocess
import sys
import termios
import time
import fcntl

sys.dont_write_bytecode = True  # no byte-code files in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

PAUSE = b"(Press any Key to Continue)"
MAIN = b"Please Enter Your Choice: "
PRIMARY = b"Please Select a Search Option: "
CLOCK = re.compile(rb"\d\d:\d\d(:\d\d)?")

# (keys the caller types, what the door shows before the next keys): menus act on single keys,
# the area-code prompt is a line input ended by CR, the browser steps, quits and goes back.
SCRIPT = [
    (b" ", MAIN),
    (b"1", b"Direction: FORWARD   (1 of "),
    (b" ", b"Direction: FORWARD   (2 of "),
    (b"Q", MAIN),
    (b"2", PRIMARY),
    (b"1", b"Please Enter an Area Code: "),
    (b"2", b"2"),
    (b"1\x08", b"\x08 \x08"),  # a typing error rubbed out
    (b"01", b"01"),
    (b"\r", b"Search: "),
    (b"1", b"Direction: FORWARD   (1 of "),
    (b"\x1b", b"Search: "),
    (b"0", PRIMARY),
    (b"0", MAIN),
]


def bbs_launch(node):
    """Starts the door as a BBS does: a new session whose controlling terminal is a fresh pty in
    its default (cooked) modes, on standard input, output and error."""
    master, slave = pty.openpty()
    harness._set_raw_size(slave)
    cooked = termios.tcgetattr(slave)
    assert cooked[3] & termios.ICANON and cooked[3] & termios.ECHO, "openpty is not cooked"
    environment = {k: v for k, v in os.environ.items() if not k.startswith("DIALDEX_COM")}
    environment["DIALDEX_COM1"] = "stdio"

    def controlling_terminal():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    process = subprocess.Popen([harness.DOOR, node.config], cwd=node.path, env=environment,
                               stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
                               preexec_fn=controlling_terminal)
    reader = harness._Reader(master)
    reader.start()
    door = harness.Door(process, master, [], None, reader)
    return door, slave, cooked


def run_script(door):
    """The keys of SCRIPT, from the first "(Press any Key to Continue)" on."""
    for keys, shown in SCRIPT:
        door.send(keys)
        door.expect(shown, timeout=10)
    time.sleep(0.3)  # nothing more is on its way


def device_session():
    node = harness.make_node(node=1)
    door = harness.start_door(node, line="device")
    try:
        door.expect(PAUSE, timeout=15)
        run_script(door)
        door.send(b"0")
        assert door.wait(timeout=10) == 0
        time.sleep(0.2)
        return door.received
    finally:
        door.close()
        node.remove()


def test_stdio_in_a_cooked_pty_is_the_device_callers_session():
    expected = device_session()
    node = harness.make_node(node=1)
    door, slave, cooked = bbs_launch(node)
    try:
        door.expect(PAUSE, timeout=15)
        modes = termios.tcgetattr(slave)
        assert not modes[3] & (termios.ICANON | termios.ECHO | termios.ISIG), "line not raw"
        assert not modes[1] & termios.OPOST, "output still processed by the tty"
        assert not modes[0] & (termios.ICRNL | termios.IXON), "input still mapped by the tty"
        run_script(door)
        door.send(b"0")
        assert door.wait(timeout=10) == 0
        time.sleep(0.2)
        received = door.received
        # The two streams are the same session, up to the clock texts if any were sent.
        assert CLOCK.sub(b"HH:MM", received) == CLOCK.sub(b"HH:MM", expected), (
            received[-300:], expected[-300:])
        assert b"\r\r\n" not in received
        assert termios.tcgetattr(slave) == cooked, "the BBS's terminal modes are not given back"
        assert not node.exists("NODE_USE.1")
    finally:
        door.close()
        os.close(slave)
        node.remove()


def test_hang_up_of_a_bbs_launched_door_is_a_lost_carrier():
    node = harness.make_node(node=3)
    door, slave, _ = bbs_launch(node)
    os.close(slave)  # the BBS keeps no descriptor of the caller's pty
    try:
        door.expect(PAUSE, timeout=15)
        door.send(b" ")
        door.expect(MAIN, timeout=10)
        time.sleep(0.3)
        started = time.monotonic()
        door.hang_up()  # the caller's connection closes: the kernel hangs the pty up
        assert door.wait(timeout=10) == 0
        assert time.monotonic() - started < 3, "the hang-up was noticed late"
        assert node.exists("NODE_USE.3")  # a lost carrier is not one of the door's own exits
    finally:
        door.close()
        node.remove()


if __name__ == "__main__":
    harness.run_tests([
        test_stdio_in_a_cooked_pty_is_the_device_callers_session,
        test_hang_up_of_a_bbs_launched_door_is_a_lost_carrier,
    ])
