"""Twenty doors on twenty nodes over one database directory at once.

Half the callers browse the whole database non-stop, half run a global search and browse its
matches non-stop. While they are inside, a dexbuild started among them must refuse (the busy
node named, non-zero status) and change no file. Every record a door showed must be the
database's record at that place. After the callers have left, the build runs; a caller who
comes meanwhile is turned away by UPDATING.NOW; then a door opens the new database.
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
from faultlib import MAIN, PAUSE, PRIMARY, harness  # noqa: E402

NODES = 20
BOARDS = 15000
WORD = b"NODES"
END = b"You are currently at the end of the database.  Switching direction."
NAME = re.compile(rb"BBS/Sysop Name: ([^\r]*)\r\n")
ANSI = re.compile(rb"\x1b\[[0-9;]*[A-Za-z]")


def upper(text):
    return bytes(c - 32 if 97 <= c <= 122 else c for c in text)


def shown_name(record):
    return record[14:74].rstrip(b" ")


def names_after(received, marker):
    return NAME.findall(ANSI.sub(b"", received.split(marker, 1)[1]))


def browse_non_stop(door):
    """At the browser's first record: the whole list non-stop, then back to the main menu."""
    door.send(b"N")
    door.expect(b"non-stop continuous mode.", timeout=30)
    door.expect(PAUSE, timeout=30)
    door.send(b" ")


def finish_run(door, scanning):
    door.expect(END, timeout=240)
    door.expect(PAUSE, timeout=30)
    door.send(b" ")
    door.expect(b"BACKWARD  (", timeout=30)
    door.send(b"\x1b")
    if scanning:
        door.expect(PRIMARY, timeout=30)
        door.send(b"0")
    door.expect(MAIN, timeout=30)
    door.send(b"0")
    assert door.wait(timeout=30) == 0, door.stderr_text()


def test_twenty_nodes_refused_build_then_build():
    work = tempfile.mkdtemp(prefix="dialdex-load-")
    try:
        faultlib.copy_database(faultlib.built_database(BOARDS, 21), work)
        records = faultlib.records_of(os.path.join(work, "dialdex.rnd"))
        hits = [r for r in records if WORD in upper(r[:136])]
        assert 50 < len(hits) < len(records), "pick another search word (%d hits)" % len(hits)
        before = faultlib.checksums(work)

        doors = []
        for n in range(1, NODES + 1):
            node = faultlib.shared_node(work, n, graphics=(n % 3 != 0))
            doors.append(harness.start_door(node, line="device" if n % 2 else "fd"))
        try:
            for n, door in enumerate(doors, 1):
                faultlib.reach_main_menu(door, timeout=60)
                assert os.path.exists(os.path.join(work, "NODE_USE.%d" % n))
            # Twenty callers sitting at the menu cost next to nothing.
            cpu = [d.cpu_seconds() for d in doors]
            time.sleep(2.0)
            idle = sum(d.cpu_seconds() for d in doors) - sum(cpu)
            assert idle < 0.2, "twenty waiting doors used %.2f CPU s in 2 s" % idle
            print("      twenty doors waiting at the menu: %.2f CPU s over 2 s" % idle)
            for n, door in enumerate(doors, 1):
                if n % 2:
                    door.send(b"1")
                    door.expect(b"(1 of %d)" % len(records), timeout=30)
                else:
                    door.send(b"2")
                    door.expect(PRIMARY, timeout=30)
                    door.send(b"4")
                    door.expect(PAUSE, timeout=30)
                    door.send(b" ")
                    door.expect(b"Global Search Variable 1: ", timeout=30)
                    door.send(WORD.lower() + b"\r\r")
                    door.expect(b"(1 of %d)" % len(hits), timeout=120)
                browse_non_stop(door)

            # The build started among the running doors.
            listing = faultlib.generated_listing(BOARDS, 22)
            build = subprocess.run([harness.DEXBUILD, listing], cwd=work, capture_output=True,
                                   timeout=60)
            sending = sum(END not in d.received for d in doors)
            assert build.returncode != 0, build.stdout
            assert re.search(rb"Sorry, but node \d+ is reporting Dialdex in use now\.",
                             build.stdout), build.stdout
            assert faultlib.checksums(work) == before, "the refused build changed files"
            assert not os.path.exists(os.path.join(work, "UPDATING.NOW"))
            print("      refused while %d of %d doors were in their non-stop runs" % (sending, NODES))

            for n, door in enumerate(doors, 1):
                finish_run(door, scanning=(n % 2 == 0))
            for n, door in enumerate(doors, 1):
                marker = b"non-stop continuous mode."
                got = names_after(door.received, marker)
                want = [shown_name(r) for r in (records if n % 2 else hits)]
                # The run starts with the first entry again; the backward display after the
                # end shows the last once more.
                at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), None)
                assert got[:len(want)] == want and got[len(want)] == want[-1], \
                    "node %d showed %d names for %d; at %s: %r, not %r" % (
                        n, len(got), len(want), at, got[at or 0], want[at or 0])
        finally:
            for door in doors:
                door.close()
        leftovers = [f for f in os.listdir(work) if f.upper().startswith("NODE_USE.")]
        assert not leftovers, leftovers

        # Now the build, fed through a pipe so that it lasts while a caller tries the door.
        with open(listing, "rb") as f:
            data = f.read()
        fifo = os.path.join(work, "new.lst")
        os.mkfifo(fifo)
        build = subprocess.Popen([harness.DEXBUILD, "new.lst"], cwd=work,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        writer = open(fifo, "wb")
        writer.write(data[:len(data) // 2])
        writer.flush()
        for _ in range(200):
            if os.path.exists(os.path.join(work, "UPDATING.NOW")):
                break
            time.sleep(0.02)
        caller = harness.start_door(faultlib.shared_node(work, 7))
        try:
            caller.expect(b"Sorry, but the database is currently being updated!", timeout=20)
            caller.expect(PAUSE, timeout=10)
            caller.send(b" ")
            caller.expect(b"door later.  Thanks for your understanding.", timeout=10)
            caller.expect(PAUSE, timeout=10)
            caller.send(b" ")
            assert caller.wait(timeout=15) == 0
            assert not os.path.exists(os.path.join(work, "NODE_USE.7"))
        finally:
            caller.close()
        threading.Thread(target=lambda: (writer.write(data[len(data) // 2:]), writer.close()),
                         daemon=True).start()
        out, err = build.communicate(timeout=120)
        assert build.returncode == 0, err
        after = faultlib.checksums(work)
        expected = faultlib.checksums(faultlib.built_database(BOARDS, 22))
        for name in faultlib.DATABASE_FILES:
            assert after[name] == expected[name], name
        assert not os.path.exists(os.path.join(work, "UPDATING.NOW"))
        new_count = len(faultlib.records_of(os.path.join(work, "dialdex.rnd")))
        door = harness.start_door(faultlib.shared_node(work, 9))
        try:
            menu = faultlib.reach_main_menu(door)
            assert b"(%d PCBoards are currently in the database)" % new_count in menu
            door.send(b"0")
            assert door.wait(timeout=15) == 0
        finally:
            door.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def tests():
    return [("twenty nodes, a refused build, then the build", test_twenty_nodes_refused_build_then_build)]


if __name__ == "__main__":
    faultlib.run(tests())
