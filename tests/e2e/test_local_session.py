"""A local session (a drop file that names no port: COM0:) is the sysop at a terminal. Started by
a BBS with the caller's connection on standard input and output, it must give the caller nothing
of the sysop's: it is refused with a message on standard error that names DIALDEX_LINE=stdio,
and nothing reaches standard output. On a terminal it starts, and says so in the BBS's log."""
import os
import pty
import select
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

REFUSED = (b"dialdex: the drop file names no port (a local session), but standard input is %s: "
           b"a local session is the sysop at a terminal; when the BBS starts the door with the "
           b"caller on standard input and output, set DIALDEX_LINE=stdio\n")


def environment():
    env = dict(os.environ)
    for name in ("DIALDEX_COM1", "DIALDEX_COM2", "DIALDEX_LINE", "DIALDEX_SHELL"):
        env.pop(name, None)
    return env


def test_refused_on_a_socket_and_on_a_pipe():
    node = harness.make_node(node=1, com="COM0:")
    try:
        # The caller's socket as standard input and output, as a telnet front end would hand it.
        ours, theirs = socket.socketpair()
        ours.sendall(b"\x1b[15~")  # what the sysop's F5 would be
        door = subprocess.run([harness.DOOR, node.config], cwd=node.path, env=environment(),
                              stdin=theirs.fileno(), stdout=theirs.fileno(),
                              stderr=subprocess.PIPE, timeout=20)
        theirs.close()
        assert door.returncode == 1, door.stderr
        assert REFUSED % b"a socket" in door.stderr, door.stderr
        ours.settimeout(1)
        try:
            got = ours.recv(4096)
        except ConnectionResetError:  # closed with the caller's bytes unread: nothing came
            got = b""
        assert got == b"", got  # nothing reached the caller
        ours.close()
        assert not node.exists("NODE_USE.1")

        read_end, write_end = os.pipe()
        os.write(write_end, b"\x1b[15~")
        os.close(write_end)
        door = subprocess.run([harness.DOOR, node.config], cwd=node.path, env=environment(),
                              stdin=read_end, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=20)
        os.close(read_end)
        assert door.returncode == 1, door.stderr
        assert REFUSED % b"a pipe or FIFO" in door.stderr, door.stderr
        assert door.stdout == b""
    finally:
        node.remove()


def test_on_a_terminal_it_starts_and_the_log_says_so():
    node = harness.make_node(node=1, com="COM0:")
    master, slave = pty.openpty()
    try:
        door = subprocess.Popen([harness.DOOR, node.config], cwd=node.path, env=environment(),
                                stdin=slave, stdout=slave, stderr=subprocess.PIPE)
        os.close(slave)
        seen = b""
        deadline = time.monotonic() + 15
        while b"(Press any Key to Continue)" not in seen and time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.5)
            if ready:
                seen += os.read(master, 65536)
        assert b"Dialdex Door: A Database of PCBoards" in seen
        os.write(master, b" ")
        time.sleep(0.5)
        os.write(master, b"0")
        deadline = time.monotonic() + 15
        while door.poll() is None and time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    os.read(master, 65536)
                except OSError:
                    break
        assert door.wait(timeout=10) == 0
        err = door.stderr.read()
        assert err == b"dialdex: local session: the keyboard of this terminal is the sysop's\n", err
    finally:
        os.close(master)
        node.remove()


if __name__ == "__main__":
    harness.run_tests([test_refused_on_a_socket_and_on_a_pipe,
                       test_on_a_terminal_it_starts_and_the_log_says_so])
