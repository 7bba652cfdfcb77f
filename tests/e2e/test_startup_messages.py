"""What the BBS's log (the door's standard error) says when a file cannot be read: the message the
local screen shows, then the path the door looked in and the system's reason, so that a wrong
drop directory, a missing file and one the door's user may not read are told apart; and a
database the door's user cannot read is named there rather than shown as an empty one without
a word. As root the door runs as `nobody` here, since root may read any file."""
import os
import pwd
import shutil
import socket
import subprocess
import sys

sys.dont_write_bytecode = True  # no byte-code files in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


def as_door_user():
    """The command prefix that runs the door as a user who is not root (and so minds modes)."""
    if os.geteuid() != 0:
        return []
    if not shutil.which("setpriv"):
        return None
    nobody = pwd.getpwnam("nobody")
    return ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid,
            "--clear-groups", "--"]


def run_door(node, prefix):
    env = dict(os.environ)
    for name in ("DIALDEX_COM1", "DIALDEX_LINE", "DIALDEX_SHELL"):
        env.pop(name, None)
    env["DIALDEX_COM1"] = "stdio"
    return subprocess.run(prefix + [harness.DOOR, node.config], cwd=node.path, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, input=b" 0",
                          timeout=30)


def open_to_all(path):
    """The node directory readable, and writable for the node flag, by the door's user."""
    os.chmod(path, 0o777)
    for name in os.listdir(path):
        full = os.path.join(path, name)
        if os.path.isfile(full):
            os.chmod(full, 0o644)


def test_a_drop_file_that_cannot_be_read_is_named_with_the_reason():
    prefix = as_door_user()
    if prefix is None:
        print("skip: setpriv is not installed")
        return
    node = harness.make_node(node=1)
    try:
        open_to_all(node.path)
        door_sys = os.path.join(node.path, "DOOR.SYS")
        # Unreadable for the door's user.
        os.chmod(door_sys, 0)
        result = run_door(node, prefix)
        assert result.returncode == 1, result
        assert (b"dialdex: Could Not Read DOOR.SYS: %s: Permission denied\n" % door_sys.encode()
                in result.stderr), result.stderr
        # Missing.
        os.remove(door_sys)
        result = run_door(node, prefix)
        assert (b"dialdex: Could Not Read DOOR.SYS: %s: No such file or directory\n"
                % door_sys.encode() in result.stderr), result.stderr
        # A wrong drop directory in the configuration: the path looked in says so.
        with open(node.config, "wb") as f:
            f.write(b"/srv/no/such/dir\r\nTest Board\r\n0\r\n")
        os.chmod(node.config, 0o644)
        result = run_door(node, prefix)
        assert (b"dialdex: Could Not Read DOOR.SYS: /srv/no/such/dir/DOOR.SYS: No such file or "
                b"directory\n" in result.stderr), result.stderr
    finally:
        node.remove()


def session_on_a_socket(node, prefix):
    """A whole session as the door's user, the caller on a socket as standard input and output:
    past the banner's pause to the main menu, then out with 0. What the caller received, and
    what the door wrote on standard error."""
    env = dict(os.environ)
    for name in ("DIALDEX_COM1", "DIALDEX_LINE", "DIALDEX_SHELL"):
        env.pop(name, None)
    env["DIALDEX_COM1"] = "stdio"
    ours, theirs = socket.socketpair()
    door = subprocess.Popen(prefix + [harness.DOOR, node.config], cwd=node.path, env=env,
                            stdin=theirs.fileno(), stdout=theirs.fileno(), stderr=subprocess.PIPE)
    theirs.close()
    received = b""
    ours.settimeout(10)
    try:
        for answer, wait_for in ((b" ", b"(Press any Key to Continue)"),
                                 (b"0", b"Please Enter Your Choice: ")):
            while wait_for not in received:
                chunk = ours.recv(65536)
                assert chunk, received[-300:]
                received += chunk
            ours.sendall(answer)
        while True:
            chunk = ours.recv(65536)
            if not chunk:
                break
            received += chunk
    finally:
        ours.close()
    assert door.wait(timeout=15) == 0
    return received, door.stderr.read()


def test_a_database_that_cannot_be_read_is_named_not_shown_as_empty_without_a_word():
    prefix = as_door_user()
    if prefix is None:
        print("skip: setpriv is not installed")
        return
    node = harness.make_node(node=1)
    try:
        open_to_all(node.path)
        database = os.path.join(node.path, "dialdex.rnd")
        os.chmod(database, 0)
        received, err = session_on_a_socket(node, prefix)
        assert b"(0 PCBoards are currently in the database)" in received
        assert b"dialdex: %s: Permission denied (counted as empty)\n" % database.encode() in err, err
        os.remove(database)
        received, err = session_on_a_socket(node, prefix)
        assert (b"dialdex: %s: No such file or directory (counted as empty)\n" % database.encode()
                in err), err
    finally:
        node.remove()


if __name__ == "__main__":
    harness.run_tests([test_a_drop_file_that_cannot_be_read_is_named_with_the_reason,
                       test_a_database_that_cannot_be_read_is_named_not_shown_as_empty_without_a_word])
