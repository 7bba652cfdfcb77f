"""DOOR32.SYS and the lines of today's packages beyond the recipes (test_bbs_recipes.py): the
connect-back line refused (a start-up failure) and hung up (a lost carrier), comm type 2 with no
socket to take and a malformed line, each a start-up message on standard error with nothing on
the caller's line."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no byte-code files in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

PAUSE = b"(Press any Key to Continue)"
MAIN = b"Please Enter Your Choice: "


def door32(comm, handle, node=3, minutes="60"):
    return "".join(line + "\r\n" for line in [
        str(comm), str(handle), "38400", "ENiGMA 1/2", "5", "John Doe", "Johnny", "100",
        minutes, "1", str(node)]).encode()


def node_with_door32(data):
    node = harness.make_node()
    os.remove(node.file("DOOR.SYS"))
    with open(node.file("door32.sys"), "wb") as f:
        f.write(data)
    with open(node.config, "wb") as f:
        f.write(harness._crlf([node.path, "Test Board", "2"]))
    return node


def start(node, env, pass_fds=()):
    environment = {k: v for k, v in os.environ.items() if not k.startswith("DIALDEX_")}
    environment.update(env)
    return subprocess.Popen([harness.DOOR, node.config], cwd=node.path, env=environment,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, pass_fds=pass_fds, start_new_session=True)


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def test_connect_back_refused_is_a_start_up_failure():
    node = node_with_door32(door32(2, -1))
    try:
        port = closed_port()
        door = start(node, {"DIALDEX_LINE": "tcp:127.0.0.1:%d" % port})
        _, err = door.communicate(timeout=15)
        assert door.returncode == 1, err
        assert (b"dialdex: Could Not Initialize Communications Port: tcp:127.0.0.1:%d "
                b"(DIALDEX_LINE): Connection refused\n" % port) in err, err
        assert not node.exists("NODE_USE.3")
    finally:
        node.remove()


def test_connect_back_hang_up_is_a_lost_carrier():
    # The connect-back line as the port DOOR.SYS names: DIALDEX_COM1.
    node = harness.make_node(node=3)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(10)
    door = start(node, {"DIALDEX_COM1": "tcp:127.0.0.1:%d" % listener.getsockname()[1]})
    try:
        connection, _ = listener.accept()
        reader = harness._Reader(connection.detach())
        reader.start()
        caller = harness.Door(door, reader.fd, [], None, reader)
        caller.expect(PAUSE, timeout=20)
        caller.send(b" ")
        caller.expect(MAIN, timeout=15)
        time.sleep(0.3)
        caller.hang_up()
        assert caller.wait(timeout=10) == 0
        assert node.exists("NODE_USE.3")  # a lost carrier is not one of the door's own exits
    finally:
        if door.poll() is None:
            door.kill()
        listener.close()
        node.remove()


def test_comm_type_2_without_a_socket_names_line_2_and_dialdex_line():
    """No caller on the handle: -1, a pipe, nothing open, and the sockets that carry nobody (a
    listening TCP socket, a listening Unix socket, an unconnected UDP socket). Each is refused at
    start-up with the message naming line 2, and no node flag is left behind."""
    node = node_with_door32(door32(2, -1))
    read_end, write_end = os.pipe()
    listening = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listening.bind(("127.0.0.1", 0))
    listening.listen(1)
    unix_dir = tempfile.mkdtemp(prefix="dialdex-unix-")
    unix_listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    unix_listening.bind(os.path.join(unix_dir, "sock"))
    unix_listening.listen(1)
    datagram = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        handles = [("-1", ()), (str(write_end), (write_end,)), ("57", ())]
        for sock in (listening, unix_listening, datagram):
            handles.append((str(sock.fileno()), (sock.fileno(),)))
        for handle, fds in handles:
            with open(node.file("door32.sys"), "wb") as f:
                f.write(door32(2, handle))
            door = start(node, {}, pass_fds=fds)
            _, err = door.communicate(timeout=15)
            assert door.returncode == 1, (handle, err)
            assert (b'dialdex: DOOR32.SYS line 2 (comm handle) is "%s", not a connected socket '
                    b"(comm type 2); set DIALDEX_LINE to the caller's line\n" % handle.encode()) \
                in err, err
            assert not node.exists("NODE_USE.3"), handle
    finally:
        os.close(read_end)
        os.close(write_end)
        for sock in (listening, unix_listening, datagram):
            sock.close()
        shutil.rmtree(unix_dir, ignore_errors=True)
        node.remove()


def test_a_malformed_line_is_named_and_nothing_reaches_the_caller():
    caller, door_end = socket.socketpair()
    node = node_with_door32(door32(2, door_end.fileno(), minutes="ten"))
    try:
        door = start(node, {}, pass_fds=(door_end.fileno(),))
        door_end.close()
        _, err = door.communicate(timeout=15)
        assert door.returncode == 1, err
        assert b'dialdex: DOOR32.SYS line 9 (time left) is "ten", not a number\n' in err, err
        caller.setblocking(False)
        try:
            heard = caller.recv(100)
        except BlockingIOError:
            heard = b"(nothing)"
        assert heard in (b"", b"(nothing)"), heard
        assert not node.exists("NODE_USE.3")
    finally:
        caller.close()
        node.remove()


if __name__ == "__main__":
    harness.run_tests([
        test_connect_back_refused_is_a_start_up_failure,
        test_connect_back_hang_up_is_a_lost_carrier,
        test_comm_type_2_without_a_socket_names_line_2_and_dialdex_line,
        test_a_malformed_line_is_named_and_nothing_reaches_the_caller,
    ])
