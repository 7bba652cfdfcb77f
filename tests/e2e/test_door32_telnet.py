"""A DOOR32.SYS session over a real TCP socket passed as the handle on line 2, with the telnet
client: the caller is the inetutils `telnet` client in a tmux pane (test_telnet_callers.py's),
connected to a listener of this test, whose accepted socket the door inherits as a package
hands over the caller's raw socket. Telnet on (the peer is a loopback address, so it is set),
the client leaves line mode: single keys act without Enter."""
import os
import shutil
import socket
import subprocess
import sys

sys.dont_write_bytecode = True  # no byte-code files in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import test_telnet_callers as callers  # noqa: E402


def door32(comm, handle, node):
    return "".join(line + "\r\n" for line in [
        str(comm), str(handle), "38400", "Some BBS", "5", "John Doe", "Johnny", "100", "60", "1",
        str(node)]).encode()


def test_a_door32_handle_with_the_telnet_client():
    for comm, node_number in ((2, 5), (0, 6)):  # comm type 0 with a socket: WWIV's form
        node = harness.make_node()
        os.remove(node.file("DOOR.SYS"))
        with open(node.config, "wb") as f:
            f.write(harness._crlf([node.path, "Test Board", "2"]))
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(10)
        pane = callers.Pane(node.path, [callers.TELNET, "127.0.0.1",
                                        str(listener.getsockname()[1])])
        door = None
        try:
            fd = listener.accept()[0].detach()
            with open(node.file("door32.sys"), "wb") as f:
                f.write(door32(comm, fd, node_number))
            env = {k: v for k, v in os.environ.items() if not k.startswith("DIALDEX_")}
            env["DIALDEX_TELNET"] = "on"
            door = subprocess.Popen([harness.DOOR, node.config], cwd=node.path, env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, pass_fds=(fd,),
                                    start_new_session=True)
            os.close(fd)
            pane.wait_for(r"\(Press any Key to Continue\)", timeout=20)
            pane.keys("Space")  # no Enter: the client is in character mode
            pane.wait_for(r"Please Enter Your Choice:", timeout=15)
            assert node.exists("NODE_USE.%d" % node_number)
            pane.keys("0")
            pane.wait_for(r"Returning to Test Board\.", timeout=15)
            assert door.wait(timeout=15) == 0, door.stderr.read()
            assert not node.exists("NODE_USE.%d" % node_number)
        finally:
            if door is not None and door.poll() is None:
                door.kill()
                door.wait()
            pane.close()
            listener.close()
            node.remove()


if __name__ == "__main__":
    if not harness.tmux_available() or not shutil.which(callers.TELNET):
        print("skip: tmux or the telnet client is not installed (scripts/install-deps.sh)")
        sys.exit(0)
    harness.run_tests([test_a_door32_handle_with_the_telnet_client])
