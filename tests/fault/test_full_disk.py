"""A full disk during a build.

Two ways: a small tmpfs holding the database directory (needs root; skipped with a message
otherwise) with more or less of it taken by a ballast file, so the disk fills at different
stages; and a write layer (tests/fault/enospc_shim.c, LD_PRELOAD) that fails every write to a
regular file with ENOSPC after N bytes. Each time: a clear message that says the disk is full,
a non-zero status, the previous database whole, no UPDATING.NOW and no temporary left; then,
with room again, a build completes and a door opens the result.
"""
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib  # noqa: E402
from faultlib import harness  # noqa: E402

SHIM_SOURCE = os.path.join(faultlib.HERE, "enospc_shim.c")
SHIM = os.path.join(harness.BUILD_DIR, "tests", "fault", "enospc_shim.so")
FULL = "No space left on device"


def build_shim():
    if os.path.exists(SHIM) and os.path.getmtime(SHIM) >= os.path.getmtime(SHIM_SOURCE):
        return SHIM
    os.makedirs(os.path.dirname(SHIM), exist_ok=True)
    cc = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if cc is None:
        raise faultlib.Skip("no C compiler for the write layer")
    subprocess.run([cc, "-O2", "-Wall", "-Wextra", "-shared", "-fPIC", "-o", SHIM, SHIM_SOURCE,
                    "-ldl"], check=True, timeout=60)
    return SHIM


def dexbuild(directory, listing, env=None):
    environment = dict(os.environ)
    environment.update(env or {})
    if "LD_PRELOAD" in (env or {}):  # a sanitized dexbuild: the layer loads before its runtime
        environment["ASAN_OPTIONS"] = environment.get("ASAN_OPTIONS", "") + \
            ":verify_asan_link_order=0"
    return subprocess.run([harness.DEXBUILD, listing], cwd=directory, env=environment,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)


def check_failed_build(directory, result, before, what):
    err = result.stderr.decode(errors="replace")
    assert result.returncode != 0, "%s: the build reported success" % what
    assert FULL in err, "%s: the message does not say the disk is full: %r" % (what, err)
    assert faultlib.checksums(directory) == before, "%s: the previous database changed" % what
    left = [f for f in os.listdir(directory)
            if f.upper() == "UPDATING.NOW" or f.startswith(".dexbuild-")]
    assert not left, "%s: left behind %s" % (what, left)
    return err.strip().splitlines()[-1]


def door_opens(directory):
    count = os.path.getsize(os.path.join(directory, "dialdex.rnd")) // 153
    door = harness.start_door(faultlib.shared_node(directory, 2))
    try:
        menu = faultlib.reach_main_menu(door)
        assert b"(%d PCBoards are currently in the database)" % count in menu, menu[-200:]
        door.send(b"0")
        assert door.wait(timeout=15) == 0
    finally:
        door.close()
    shutil.rmtree(os.path.join(directory, "node2"), ignore_errors=True)


@contextlib.contextmanager
def small_tmpfs():
    """A 600 KB tmpfs holding db/ with the database of 1,000 boards; yields (mount, db)."""
    if os.geteuid() != 0:
        raise faultlib.Skip("mounting a tmpfs needs root")
    mount_point = tempfile.mkdtemp(prefix="dialdex-full-")
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=600k", "tmpfs", mount_point],
                             capture_output=True)
    if mounted.returncode != 0:
        os.rmdir(mount_point)
        raise faultlib.Skip("mount is not permitted here: %s" %
                            mounted.stderr.decode(errors="replace").strip())
    try:
        database = os.path.join(mount_point, "db")
        os.mkdir(database)
        faultlib.copy_database(faultlib.built_database(1000, 31), database)
        yield mount_point, database
    finally:
        subprocess.run(["umount", mount_point], check=False)
        os.rmdir(mount_point)


def fill(mount_point, leave):
    """Takes all but `leave` bytes of the file system with a ballast file."""
    free = os.statvfs(mount_point)
    room = free.f_bavail * free.f_frsize
    with open(os.path.join(mount_point, "ballast"), "wb") as f:
        try:
            f.write(b"\0" * max(0, room - leave))
        except OSError:
            pass


def test_small_tmpfs():
    with small_tmpfs() as (mount_point, database):
        big = faultlib.generated_listing(2600, 32)
        before = faultlib.checksums(database)
        free = os.statvfs(mount_point)
        room = free.f_bavail * free.f_frsize

        def pages(name):
            size = os.path.getsize(os.path.join(faultlib.built_database(2600, 32), name))
            return -(-size // 4096) * 4096
        rnd = pages("dialdex.rnd")
        indexes = sum(pages(n) for n in faultlib.DATABASE_FILES[1:-1])
        assert rnd + indexes + pages("pcboard.rpt") > room, "the new database fits"
        # The disk fills in the indexes, in dialdex.rnd, with two pages left, with one.
        for leave in (room, rnd + 4096, rnd, rnd // 2, 8192, 4096):
            fill(mount_point, leave)
            what = "%d of %d bytes free" % (min(leave, room), room)
            print("      %s: %s" % (what, check_failed_build(
                database, dexbuild(database, big), before, what)), flush=True)
            os.remove(os.path.join(mount_point, "ballast"))
        # With room again (a listing that fits beside the old database) the build completes.
        result = dexbuild(database, faultlib.generated_listing(1200, 33))
        assert result.returncode == 0, result.stderr
        assert not os.path.exists(os.path.join(database, "UPDATING.NOW"))
        door_opens(database)


def test_no_room_for_the_update_flag():
    """The disk is so full that not even UPDATING.NOW can be written."""
    with small_tmpfs() as (mount_point, database):
        before = faultlib.checksums(database)
        fill(mount_point, 0)
        result = dexbuild(database, faultlib.generated_listing(2600, 32))
        print("      " + check_failed_build(database, result, before, "no room at all"))


def test_no_room_with_a_kept_update_flag():
    """UPDATING.NOW stands from a build that failed in its renames (the database may be part
    old, part new). A build on a disk with no room at all must fail and leave the flag up."""
    with small_tmpfs() as (mount_point, database):
        # Empty, so that truncating it frees no room (the door looks only for its name).
        open(os.path.join(database, "UPDATING.NOW"), "wb").close()
        before = faultlib.checksums(database)
        del before["UPDATING.NOW"]
        fill(mount_point, 0)
        result = dexbuild(database, faultlib.generated_listing(2600, 32))
        assert result.returncode != 0
        assert os.path.exists(os.path.join(database, "UPDATING.NOW")), \
            "the failed build took down a flag that kept callers out of a mixed database"
        sums = faultlib.checksums(database)
        del sums["UPDATING.NOW"]
        assert sums == before
        print("      " + result.stderr.decode(errors="replace").strip().splitlines()[-1])


def test_write_layer():
    shim = build_shim()
    work = tempfile.mkdtemp(prefix="dialdex-enospc-")
    try:
        faultlib.copy_database(faultlib.built_database(32767, 6), work)
        listing = faultlib.generated_listing(32767, 7)
        before = faultlib.checksums(work)
        total = sum(os.path.getsize(os.path.join(faultlib.built_database(32767, 7), n))
                    for n in faultlib.DATABASE_FILES)
        # The first byte, inside dialdex.rnd, inside the indexes, inside the report.
        for after in (0, 1, 153 * 1000 + 7, 5013351, 5013351 + 30000, total - 100, total - 1):
            what = "writes fail after %d bytes" % after
            result = dexbuild(work, listing, {"LD_PRELOAD": shim, "DEX_FAIL_AFTER": str(after)})
            print("      %s: %s" % (what, check_failed_build(work, result, before, what)),
                  flush=True)
        result = dexbuild(work, listing, {"LD_PRELOAD": shim, "DEX_FAIL_AFTER": str(total + 4096)})
        assert result.returncode == 0, "the layer itself breaks a build: %r" % result.stderr
        door_opens(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def tests():
    return [("full disk: a small tmpfs filling at each stage", test_small_tmpfs),
            ("full disk: no room for the update flag", test_no_room_for_the_update_flag),
            ("full disk: no room, a kept update flag stays", test_no_room_with_a_kept_update_flag),
            ("full disk: a write layer failing after N bytes", test_write_layer)]


if __name__ == "__main__":
    faultlib.run(tests())
