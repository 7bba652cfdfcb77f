"""The connect-back line's host name with a name server that never answers: the door looks the
name up within the connect's bound (5 s) and ends at once at SIGTERM or SIGHUP meanwhile, where a
plain lookup would wait out the resolver's own time-outs with the signals ignored.

The file runs itself again in a mount and network namespace of its own (as root): there
/etc/resolv.conf is a bind mount naming 127.0.0.1, with time-outs that would make a lookup last
minutes, and a UDP socket of the test's own on 127.0.0.1:53 takes the queries and answers none.
Without root, or where namespaces cannot be made, it skips.
"""
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no byte-code files in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

NAME = "board.example"
LINE = "tcp:%s:23" % NAME
RESOLV_CONF = "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n"


def inside():
    return os.environ.get("DEX_LOOKUP_NAMESPACES") == "1"


def enter_namespaces():
    """Re-runs this file in new mount and network namespaces; returns only inside them."""
    if inside():
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        subprocess.run(["mount", "--make-rprivate", "/"], check=True)
        conf = tempfile.NamedTemporaryFile("w", prefix="dialdex-resolv-", delete=False)
        conf.write(RESOLV_CONF)
        conf.close()
        subprocess.run(["mount", "--bind", conf.name, "/etc/resolv.conf"], check=True)
        os.unlink(conf.name)
        return
    if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("ip"):
        print("skip: needs root, unshare and ip for namespaces of its own")
        sys.exit(0)
    if subprocess.run(["unshare", "-mn", "true"], capture_output=True).returncode != 0:
        print("skip: cannot make mount and network namespaces here")
        sys.exit(0)
    env = dict(os.environ, DEX_LOOKUP_NAMESPACES="1")
    sys.exit(subprocess.run(["unshare", "-mn", sys.executable, os.path.abspath(__file__)],
                            env=env).returncode)


def silent_name_server():
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 53))
    return server


def start(node):
    environment = {k: v for k, v in os.environ.items() if not k.startswith("DIALDEX_")}
    environment["DIALDEX_LINE"] = LINE
    return subprocess.Popen([harness.DOOR, node.config], cwd=node.path, env=environment,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, start_new_session=True)


def wait_for_query(server, door):
    """Returns once the door's lookup has asked the name server."""
    ready, _, _ = select.select([server], [], [], 30)
    if not ready:
        door.kill()
        raise AssertionError("no query reached the name server: %r" % door.communicate()[1])
    server.recv(512)


def test_a_signal_ends_the_lookup_at_once():
    node = harness.make_node(node=3)
    try:
        for sig in (signal.SIGTERM, signal.SIGHUP):
            # A server for each door: the last door's second query (AAAA) is no sign of this one.
            server = silent_name_server()
            door = start(node)
            try:
                wait_for_query(server, door)
                door.send_signal(sig)
                sent = time.monotonic()
                _, err = door.communicate(timeout=30)
                took = time.monotonic() - sent
            finally:
                server.close()
                if door.poll() is None:
                    door.kill()
                    door.wait()
            assert took < 1.0, (sig, took, err)
            assert door.returncode == 1, (sig, door.returncode, err)
            assert (b"dialdex: Could Not Initialize Communications Port: %s (DIALDEX_LINE): "
                    b"the door was asked to end\n" % LINE.encode()) in err, (sig, err)
            assert not node.exists("NODE_USE.3")
    finally:
        node.remove()


def test_without_an_answer_the_lookup_ends_at_the_bound():
    server = silent_name_server()
    node = harness.make_node(node=3)
    try:
        started = time.monotonic()
        door = start(node)
        wait_for_query(server, door)
        try:
            _, err = door.communicate(timeout=60)
        finally:
            if door.poll() is None:
                door.kill()
                door.wait()
        took = time.monotonic() - started
        assert door.returncode == 1, (door.returncode, err)
        assert err.endswith(b"dialdex: Could Not Initialize Communications Port: %s "
                            b"(DIALDEX_LINE): looking up %s took longer than 5 seconds\n"
                            % (LINE.encode(), NAME.encode())), err
        assert took >= 5.0, took  # the bound itself, not an early give-up
        assert not node.exists("NODE_USE.3")
    finally:
        server.close()
        node.remove()


if __name__ == "__main__":
    enter_namespaces()
    harness.run_tests([
        test_a_signal_ends_the_lookup_at_once,
        test_without_an_answer_the_lookup_ends_at_the_bound,
    ])
