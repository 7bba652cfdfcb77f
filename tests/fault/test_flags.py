"""The flag protocol between the door and dexbuild when one of them is held up (a slow disk,
a busy machine) at the moment it raises its flag. A write layer (tests/fault/delay_shim.c,
LD_PRELOAD) holds the first create of one flag file for a while and marks the moment.

Whichever side is held, a caller must never be inside the door while a build runs: either the
build refuses (the node flag seen) or the caller is turned away (UPDATING.NOW seen).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib  # noqa: E402
from faultlib import harness  # noqa: E402

SHIM_SOURCE = os.path.join(faultlib.HERE, "delay_shim.c")
SHIM = os.path.join(harness.BUILD_DIR, "tests", "fault", "delay_shim.so")
HOLD_MS = 1500


def build_shim():
    if os.path.exists(SHIM) and os.path.getmtime(SHIM) >= os.path.getmtime(SHIM_SOURCE):
        return SHIM
    os.makedirs(os.path.dirname(SHIM), exist_ok=True)
    cc = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if cc is None:
        raise faultlib.Skip("no C compiler for the delay layer")
    subprocess.run([cc, "-O2", "-Wall", "-Wextra", "-shared", "-fPIC", "-o", SHIM, SHIM_SOURCE,
                    "-ldl"], check=True, timeout=60)
    return SHIM


def held(prefix, mark):
    env = {"LD_PRELOAD": build_shim(), "DEX_DELAY_PREFIX": prefix, "DEX_DELAY_MARK": mark,
           "DEX_DELAY_MS": str(HOLD_MS)}
    env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return env


def wait_for(path, timeout=10):
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        assert time.monotonic() < deadline, "%s never appeared" % path
        time.sleep(0.005)


class PipedBuild:
    """dexbuild reading its listing from a pipe: it stays inside its build until finish()."""

    def __init__(self, directory, env=None, name="new.lst", seed=41):
        with open(faultlib.generated_listing(2000, seed), "rb") as f:
            self.data = f.read()
        self.name = name
        fifo = os.path.join(directory, name)
        os.mkfifo(fifo)
        environment = dict(os.environ)
        environment.update(env or {})
        self.process = subprocess.Popen([harness.DEXBUILD, name], cwd=directory,
                                        env=environment, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.writer = open(fifo, "wb")  # blocks until dexbuild opens the listing

    def feed_half(self):
        try:
            self.writer.write(self.data[:len(self.data) // 2])
            self.writer.flush()
        except BrokenPipeError:
            pass  # the build refused and stopped reading

    def finish(self):
        def rest():
            try:
                self.writer.write(self.data[len(self.data) // 2:])
                self.writer.close()
            except BrokenPipeError:
                pass
        threading.Thread(target=rest, daemon=True).start()
        out, err = self.process.communicate(timeout=60)
        return self.process.returncode, out


def outcome(door, build):
    """What the caller got: 'turned away' or 'inside'."""
    door.expect(b"(Press any Key to Continue)", timeout=20)
    if b"Sorry, but the database is currently being updated!" in door.received:
        return "turned away"
    assert b"Intializing ......... DONE" in door.received, door.received[-300:]
    return "inside"


def check_exclusion(door, build):
    got = outcome(door, build)
    status, out = build.finish()
    door.close()
    assert status in (0, 3), out
    refused = status == 3
    assert not (got == "inside" and not refused), "a caller was inside the door during a build"
    return got, refused


def test_door_held_between_its_check_and_its_flag():
    work = tempfile.mkdtemp(prefix="dialdex-flags-")
    try:
        faultlib.copy_database(faultlib.built_database(1000, 31), work)
        mark = os.path.join(work, ".held")
        door = harness.start_door(faultlib.shared_node(work, 5),
                                  env=held("NODE_USE.", mark))
        wait_for(mark)  # the door has looked for UPDATING.NOW and is about to raise its flag
        build = PipedBuild(work)
        build.feed_half()
        got, refused = check_exclusion(door, build)
        print("      door held at its flag: the caller was %s, the build %s" % (
            got, "refused" if refused else "ran"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def test_build_held_before_its_flag():
    work = tempfile.mkdtemp(prefix="dialdex-flags-")
    try:
        faultlib.copy_database(faultlib.built_database(1000, 31), work)
        mark = os.path.join(work, ".held")
        build = PipedBuild(work, env=held("UPDATING.NOW", mark))
        wait_for(mark)  # dexbuild is about to raise UPDATING.NOW
        door = harness.start_door(faultlib.shared_node(work, 6))
        time.sleep(HOLD_MS / 1000 + 0.3)
        build.feed_half()
        got, refused = check_exclusion(door, build)
        print("      build held at its flag: the caller was %s, the build %s" % (
            got, "refused" if refused else "ran"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def test_second_build_while_one_runs():
    """The sysop (or a scheduled job) starts dexbuild while another is still building: when
    the first ends, callers must still be kept out until the second is done."""
    work = tempfile.mkdtemp(prefix="dialdex-flags-")
    try:
        faultlib.copy_database(faultlib.built_database(1000, 31), work)
        first = PipedBuild(work, name="first.lst", seed=41)
        first.feed_half()
        wait_for(os.path.join(work, "UPDATING.NOW"))
        second = PipedBuild(work, name="second.lst", seed=42)
        second.feed_half()
        time.sleep(0.3)
        status, out = first.finish()
        second_running = second.process.poll() is None
        flag = os.path.exists(os.path.join(work, "UPDATING.NOW"))
        door = harness.start_door(faultlib.shared_node(work, 8))
        got = outcome(door, None)
        status2, out2 = second.finish()
        door.close()
        print("      first build %d, second %d; after the first, the second %s, UPDATING.NOW %s,"
              " a caller was %s" % (status, status2, "ran on" if second_running else "had ended",
                                    "up" if flag else "gone", got))
        assert not (second_running and got == "inside"), \
            "a caller got in while the second build was still running"
        if status2 == 0 and status == 0:
            sums = faultlib.checksums(work)
            assert sums["dialdex.rnd"] == faultlib.checksums(
                faultlib.built_database(2000, 42))["dialdex.rnd"]
    finally:
        shutil.rmtree(work, ignore_errors=True)


def test_build_never_writes_through_a_linked_update_flag():
    """A symbolic link named UPDATING.NOW (planted by anyone who may write the node directory)
    must not make dexbuild overwrite what it points to: the link is replaced by a plain flag."""
    work = tempfile.mkdtemp(prefix="dialdex-flags-")
    try:
        faultlib.copy_database(faultlib.built_database(1000, 31), work)
        target = os.path.join(work, "precious")
        with open(target, "wb") as f:
            f.write(b"keep me")
        os.symlink(target, os.path.join(work, "UPDATING.NOW"))
        os.symlink(os.path.join(work, "nowhere"), os.path.join(work, "updating.now"))
        build = PipedBuild(work)
        build.feed_half()
        wait_for(os.path.join(work, "UPDATING.NOW"))
        time.sleep(0.2)
        flag = os.path.join(work, "UPDATING.NOW")
        assert not os.path.islink(flag), "the link still stands while the build runs"
        with open(flag, "rb") as f:
            assert f.read().startswith(b"This is a flag file.")
        status, out = build.finish()
        assert status == 0, out
        with open(target, "rb") as f:
            assert f.read() == b"keep me", "dexbuild wrote through the link"
        assert not os.path.exists(os.path.join(work, "nowhere"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def test_door_never_writes_through_a_linked_node_flag():
    """A symbolic link named NODE_USE.n must not make the door overwrite what it points to (a
    file of the sysop's, or a path it would create): the link is replaced by a plain flag, held
    while the caller is inside and removed when the caller leaves."""
    work = tempfile.mkdtemp(prefix="dialdex-flags-")
    try:
        faultlib.copy_database(faultlib.built_database(1000, 31), work)
        target = os.path.join(work, "precious")
        with open(target, "wb") as f:
            f.write(b"keep me")
        for node, points_to in ((3, target), (4, os.path.join(work, "nowhere"))):
            os.symlink(points_to, os.path.join(work, "NODE_USE.%d" % node))
            door = harness.start_door(faultlib.shared_node(work, node))
            try:
                faultlib.reach_main_menu(door)
                flag = os.path.join(work, "NODE_USE.%d" % node)
                assert not os.path.islink(flag), "the link still stands with a caller inside"
                with open(flag, "rb") as f:
                    assert f.read().startswith(b"This is a flag file.")
                door.send(b"0")
                assert door.wait(timeout=15) == 0
                assert not os.path.lexists(flag)
            finally:
                door.close()
        with open(target, "rb") as f:
            assert f.read() == b"keep me", "the door wrote through the link"
        assert not os.path.exists(os.path.join(work, "nowhere"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def tests():
    return [("flags: the door held between its check and its flag",
             test_door_held_between_its_check_and_its_flag),
            ("flags: dexbuild held before raising UPDATING.NOW", test_build_held_before_its_flag),
            ("flags: a second dexbuild while one runs", test_second_build_while_one_runs),
            ("flags: dexbuild and a linked UPDATING.NOW",
             test_build_never_writes_through_a_linked_update_flag),
            ("flags: the door and a linked NODE_USE.n",
             test_door_never_writes_through_a_linked_node_flag)]


if __name__ == "__main__":
    faultlib.run(tests())
