"""The flag protocol between the door and dexbuild when one of them is held up (a slow disk,
a busy machine) at the moment it raises its flag. A write layer (tests/fault/delay_shim.c,
LD_PRELOAD) holds the first create of one flag file for a while and marks the moment.

Whichever side is held, a caller must never be inside the door while a build runs: either the
build refuses (the node flag seen) or the caller is turned away (UPDATING.NOW seen). And a
door's flag is never taken for a stale one, however its start is held (the load case at the
end: dexbuild --clear-stale in a loop against doors starting).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib  # noqa: E402
from faultlib import MAIN, PAUSE, harness  # noqa: E402

HOLD_MS = 1500


def held(prefix, mark):
    return faultlib.delayed(prefix, HOLD_MS, mark=mark)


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


# ---- a dexbuild --clear-stale loop against doors starting ----
#
# Node flags against `dexbuild --clear-stale` run over and over: doors start, go in and leave by
# their own exits on eight nodes over one database directory, while dexbuild runs again and
# again in that directory with --clear-stale. Every door is held for a moment just after the file
# of its flag comes into being (tests/fault/delay_shim.c, DEX_DELAY_WHEN=after: a door
# descheduled there on a busy machine), so that a flag that could be seen before its door has
# locked it is seen.
#
# Every door leaves by its own exit, so no flag is ever stale: a build that reports one stale (or
# removes it) while that flag's door is starting or inside has taken a live door's flag for a
# stale one. The count of such reports must be zero. A report made while a door of that node was
# on its way out (its flag removed as the build looked) is counted apart and allowed.

NODES = 8
DOORS_PER_NODE = 25
RACE_HOLD_MS = 40
BUILD_PAUSE = 0.01
INSIDE_SECONDS = 0.2
TURNED_AWAY = b"Sorry, but the database is currently being updated!"
STALE = re.compile(rb"(?:Removed the stale flag NODE_USE\.(\d+) \(no door held it\)\.|"
                   rb"NODE_USE\.(\d+) is stale \(no door holds it\))")


class NodeRun:
    """The doors of one node, one after another; the times each started, was told to leave (or
    was turned away) and ended."""

    def __init__(self, work, node):
        self.work = work
        self.node = node
        self.doors = []  # (start, leave, end)
        self.inside = self.turned_away = 0
        self.error = None

    def run(self):
        try:
            for _ in range(DOORS_PER_NODE):
                self.one_door()
        except Exception as e:  # noqa: BLE001 - reported by the test
            self.error = e

    def one_door(self):
        env = faultlib.delayed("NODE_USE.", RACE_HOLD_MS, after=True)
        start = time.monotonic()
        door = harness.start_door(faultlib.shared_node(self.work, self.node), env=env)
        try:
            door.expect(PAUSE, timeout=30)
            if TURNED_AWAY in door.received:
                leave = time.monotonic()
                door.send(b" ")
                door.expect(b"door later.  Thanks for your understanding.", timeout=30)
                door.expect(PAUSE, timeout=30)
                door.send(b" ")
                self.turned_away += 1
            else:
                door.send(b" ")
                door.expect(MAIN, timeout=30)
                time.sleep(INSIDE_SECONDS)  # a short call: builds meet it inside
                leave = time.monotonic()
                door.send(b"0")
                self.inside += 1
            status = door.wait(timeout=30)
            assert status == 0, "node %d: status %s: %s" % (self.node, status,
                                                            door.stderr_text())
            self.doors.append((start, leave, time.monotonic()))
        finally:
            door.close()


def test_no_live_door_flag_is_taken_for_stale():
    work = tempfile.mkdtemp(prefix="dialdex-flag-race-")
    try:
        faultlib.copy_database(faultlib.built_database(1000, 31), work)
        listing = faultlib.generated_listing(200, 51)
        faultlib.build_delay_shim()
        runs = [NodeRun(work, n) for n in range(1, NODES + 1)]
        threads = [threading.Thread(target=r.run, daemon=True) for r in runs]
        for t in threads:
            t.start()
        builds = []  # (start, end, status, output)
        while any(t.is_alive() for t in threads):
            start = time.monotonic()
            b = subprocess.run([harness.DEXBUILD, "--clear-stale", listing], cwd=work,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            builds.append((start, time.monotonic(), b.returncode, b.stdout + b.stderr))
            time.sleep(BUILD_PAUSE)  # callers get in between builds, as well as turned away
        for t in threads:
            t.join()
        for r in runs:
            assert r.error is None, "node %d: %r" % (r.node, r.error)

        live, leaving = [], 0
        for start, end, status, output in builds:
            assert status in (0, 3), output.decode(errors="replace")
            for m in STALE.finditer(output):
                node = int(m.group(1) or m.group(2))
                doors = runs[node - 1].doors
                # The flag a build saw stood while a door of that node ran; it may have been
                # leaving only if the build overlapped the time between its leave and its end.
                if any(leave <= end and start <= done for _, leave, done in doors):
                    leaving += 1
                else:
                    live.append((node, m.group(0).decode()))
        built = sum(1 for b in builds if b[2] == 0)
        inside = sum(r.inside for r in runs)
        away = sum(r.turned_away for r in runs)
        print("      %d builds (%d built, %d refused), %d doors (%d inside, %d turned away); "
              "flags reported stale: %d while their door lived, %d as a door left" % (
                  len(builds), built, len(builds) - built, inside + away, inside, away,
                  len(live), leaving))
        assert not live, "live doors' flags reported stale: %r" % live[:10]
        assert built > 0 and built < len(builds), "the loop never both built and refused"
        left = [f for f in os.listdir(work) if "NODE_USE." in f.upper()]
        assert not left, "left behind: %r" % left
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
             test_door_never_writes_through_a_linked_node_flag),
            ("flags: dexbuild --clear-stale in a loop against doors starting",
             test_no_live_door_flag_is_taken_for_stale)]


if __name__ == "__main__":
    faultlib.run(tests())
