"""dexbuild killed (SIGKILL) at random moments of a build of a 32,767-board listing.

After each kill: either every database file is byte for byte the previous one, or (the kill
landed in the final renames) each file is the previous or the new version and UPDATING.NOW is
still up to keep callers out. The sysop then removes a leftover UPDATING.NOW; the next build
(with the killed build's temporaries still lying there) must complete, and a door must open
its result. What the kills leave behind is counted and reported.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib  # noqa: E402
from faultlib import harness  # noqa: E402

KILLS = int(os.environ.get("DEX_FAULT_KILLS", "60"))
BOARDS = 32767


def database_sums(directory):
    sums = faultlib.checksums(directory)
    return {name: sums.get(name) for name in faultlib.DATABASE_FILES}


def temporaries(directory):
    return sorted(f for f in os.listdir(directory) if f.startswith(".dexbuild-"))


def build(directory, listing, timeout=120):
    return subprocess.run([harness.DEXBUILD, listing], cwd=directory, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout)


def door_opens(directory, count):
    node = faultlib.shared_node(directory, 1)
    door = harness.start_door(node)
    try:
        menu = faultlib.reach_main_menu(door)
        assert b"(%d PCBoards are currently in the database)" % count in menu, menu[-300:]
        door.send(b"0")
        assert door.wait(timeout=15) == 0
    finally:
        door.close()


def turned_away(directory):
    """A caller who comes now sees the updating notice, not the half-replaced database."""
    door = harness.start_door(faultlib.shared_node(directory, 2))
    try:
        door.expect(b"Sorry, but the database is currently being updated!", timeout=15)
        door.send(b" ")
        door.expect(b"door later.  Thanks for your understanding.", timeout=10)
        door.send(b" ")
        assert door.wait(timeout=15) == 0
    finally:
        door.close()


def test_kill_loop():
    rng = random.Random(int(os.environ.get("DEX_FAULT_SEED", "1990")))
    old_listing = faultlib.generated_listing(BOARDS, 6)
    new_listing = faultlib.generated_listing(BOARDS, 7)
    old = database_sums(faultlib.built_database(BOARDS, 6))
    new = database_sums(faultlib.built_database(BOARDS, 7))
    work = tempfile.mkdtemp(prefix="dialdex-kill-", dir=os.environ.get("DEX_FAULT_DIR"))
    try:
        assert build(work, old_listing).returncode == 0
        assert database_sums(work) == old
        # How long a build lasts here: the kills are spread over it.
        times = []
        for _ in range(3):
            start = time.monotonic()
            p = subprocess.Popen([harness.DEXBUILD, old_listing], cwd=work,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            p.wait(timeout=120)
            times.append(time.monotonic() - start)
        duration = sorted(times)[1]
        assert database_sums(work) == old

        landed = {"nothing changed": 0, "mid-renames": 0, "all renamed, flag up": 0,
                  "complete, killed at its closing messages": 0, "finished first": 0}
        leftover_kinds = {}
        kills = attempts = 0
        while kills < KILLS and attempts < KILLS * 8:
            attempts += 1
            delay = rng.uniform(0, duration * 1.1)
            start = time.monotonic()
            p = subprocess.Popen([harness.DEXBUILD, new_listing], cwd=work,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                p.wait(timeout=delay)
                # A build that beat its delay shows how long builds take now (a machine whose
                # load fell since the measure): later delays follow it, so kills still land.
                duration = min(duration, time.monotonic() - start)
            except subprocess.TimeoutExpired:
                p.send_signal(signal.SIGKILL)
            status = p.wait(timeout=60)
            if status == 0:
                landed["finished first"] += 1
                current = database_sums(work)
                assert current == new, "a build that ended 0 left %r" % current
            else:
                assert status == -signal.SIGKILL, "dexbuild ended %r before the kill" % status
                kills += 1
                current = database_sums(work)
                flag = os.path.exists(os.path.join(work, "UPDATING.NOW"))
                if current == old:
                    landed["nothing changed"] += 1
                elif current == new and not flag:
                    landed["complete, killed at its closing messages"] += 1
                else:
                    for name in faultlib.DATABASE_FILES:
                        assert current[name] in (old[name], new[name]), \
                            "%s is neither the old nor the new version after a kill" % name
                    assert flag, "part of the database replaced but UPDATING.NOW is gone: %s" % (
                        ", ".join(n for n in faultlib.DATABASE_FILES if current[n] != old[n]))
                    turned_away(work)
                    landed["mid-renames" if current != new else "all renamed, flag up"] += 1
            left = temporaries(work)
            for name in left:
                kind = name.rsplit("-", 1)[0]
                leftover_kinds[kind] = leftover_kinds.get(kind, 0) + 1
            # The sysop lowers a left-over flag and builds again, temporaries still there.
            if os.path.exists(os.path.join(work, "UPDATING.NOW")):
                os.remove(os.path.join(work, "UPDATING.NOW"))
            result = build(work, old_listing)
            assert result.returncode == 0, result.stderr
            assert database_sums(work) == old
            assert not os.path.exists(os.path.join(work, "UPDATING.NOW"))
            assert set(temporaries(work)) <= set(left), "the build left new temporaries"
            if kills % 10 == 0 or status == 0 and landed["finished first"] == 1:
                door_opens(work, BOARDS)
            for name in temporaries(work):
                os.remove(os.path.join(work, name))  # as the sysop is told to
        assert kills >= KILLS, "only %d of %d runs were killed mid-build" % (kills, attempts)
        door_opens(work, BOARDS)
        print("      %d kills in %d runs over a build of %.0f ms: %s" % (
            kills, attempts, duration * 1000,
            ", ".join("%s %d" % kv for kv in landed.items())))
        print("      temporaries left by the kills (then ignored by the next build): %s" % (
            ", ".join("%s x%d" % kv for kv in sorted(leftover_kinds.items())) or "none"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def tests():
    return [("dexbuild killed at random points (%d kills)" % KILLS, test_kill_loop)]


if __name__ == "__main__":
    faultlib.run(tests())
