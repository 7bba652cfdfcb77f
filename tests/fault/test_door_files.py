"""The door and files that are not what they should be: a FIFO, /dev/zero or a huge sparse file
in place of a drop, configuration, database or flag file; drop files that start with a UTF-8
byte-order mark; index files longer than any build writes, or naming records past the end.

The door never blocks on such a file: a configuration or drop file that is not a regular file
is refused with its start-up message, a database file, text file or flag that is not one counts
as missing. It reads drop files only as far as the lines it uses, so memory stays small. It
caps index counts at the database's records."""
import os
import signal
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib  # noqa: E402
from faultlib import harness  # noqa: E402

PROMPT = 5.0  # seconds: what "at once" means for a start-up or a search here
MAX_RSS_MB = 64


def sample_records(node):
    return os.path.getsize(node.file("dialdex.rnd")) // 153


def replace_with_fifo(node, name):
    path = node.file(name)
    if os.path.exists(path):
        os.remove(path)
    os.mkfifo(path)
    return path


def write_pcboard_files(node, users_path):
    """PCBOARD.DAT, PCBOARD.SYS and the caller's users record 1 for a remote session on COM1."""
    dat = ["PCBoard Version 14.5a", "Sysop Name"] + [""] * 26 + [users_path] + [""] * 60 + ["0"]
    with open(node.file("PCBOARD.DAT"), "wb") as f:
        f.write(harness._crlf(dat))
    record = bytearray(b" " * 128)
    record[11:12] = b"Y"
    record[13:18] = b"38400"
    record[18:23] = b"38400"
    record[23:25] = struct.pack("<h", 1)
    record[40:52] = b"SECRET".ljust(12)
    record[84:109] = b"JOHN DOE".ljust(25)
    record[109:111] = struct.pack("<h", 60)
    record[125:126] = b"1"
    with open(node.file("PCBOARD.SYS"), "wb") as f:
        f.write(bytes(record))
    with open(node.file(harness.CONFIG_NAME), "wb") as f:
        f.write(harness._crlf([node.path, "Test Board", "1"]))


def start(node, sysop="null", args=None):
    return harness.start_door(node, line="device", sysop=sysop, args=args)


def wait_with_peak(door, timeout=30):
    """Waits for the door's end; returns (status, seconds, peak resident memory in MB)."""
    start_time = time.monotonic()
    while time.monotonic() - start_time < timeout:
        pid, status, usage = os.wait4(door.pid, os.WNOHANG)
        if pid == door.pid:
            door.process.returncode = os.waitstatus_to_exitcode(status)
            return (door.process.returncode, time.monotonic() - start_time,
                    usage.ru_maxrss // 1024)
        time.sleep(0.02)
    raise AssertionError("the door did not end within %d s" % timeout)


def ends_with_message(door, message, took_limit=PROMPT):
    """The door ends with status 1, the start-up message on standard error and nothing sent to
    the caller, having spent little time and memory."""
    status, took, peak = wait_with_peak(door)
    err = door.stderr_text()
    assert status == 1, "status %r; %s" % (status, err)
    assert message in err, err
    assert door.received == b"", door.received[-200:]
    assert took < took_limit, "the door took %.1f s" % took
    assert peak < MAX_RSS_MB, "the door took %d MB" % peak


def reaches_main_menu(door):
    faultlib.reach_main_menu(door, timeout=PROMPT)


def leaves(door, node):
    door.send(b"0")
    door.expect(b"Returning to Test Board.", timeout=10)
    assert door.wait(timeout=10) == 0
    assert not node.exists("NODE_USE.1")


# ---- FIFOs and devices where files belong ----

def check_fifo_start_up_file(name, message):
    node = harness.make_node()
    door = None
    try:
        if name == "CONFIG":
            config = node.file("door.fifo")
            os.mkfifo(config)
            door = start(node, args=[config])
            message = message % config.upper()
        else:
            replace_with_fifo(node, name)
            door = start(node)
        ends_with_message(door, message, took_limit=PROMPT + (5 if name == "CONFIG" else 0))
    finally:
        if door is not None:
            door.close()
        node.remove()


def check_stop_during_start_up_pause(sig, pause):
    """A start-up failure shows its message for 5 s: an unreadable configuration ("config"), or
    an error number for a DOOR.SYS line too long ("error"). A stop signal meanwhile ends the door
    at once, with the same message and status."""
    node = harness.make_node()
    if pause == "config":
        config = node.file("missing.cfg")
        door = start(node, args=[config])
        message = "Could Not Read %s" % config.upper()
    else:
        with open(node.file("DOOR.SYS"), "wb") as f:
            f.write(b"x" * 5000 + b"\r\n")
        door = start(node)
        message = "DOOR.SYS line 1 is longer than 4096 bytes"
    try:
        time.sleep(0.5)  # the message is up and the pause has begun
        door.process.send_signal(sig)
        status, took = faultlib.wait_exit(door, timeout=15)
        err = door.stderr_text()
        assert status == 1, "status %r; %s" % (status, err)
        assert message in err, err
        assert took < 1.5, "the door took %.1f s after the signal" % took
        assert door.received == b"", door.received[-200:]
    finally:
        door.close()
        node.remove()


def check_fifo_in_session(name):
    """A FIFO in place of a database file, a text file or the update flag: it counts as missing,
    and SIGTERM still ends the door at once."""
    node = harness.make_node()
    replace_with_fifo(node, name)
    door = start(node)
    try:
        door.expect(faultlib.PAUSE, timeout=PROMPT)
        survey = door.received
        door.send(b" ")
        menu = door.expect(faultlib.MAIN, timeout=PROMPT)
        if name == "dialdex.rnd":
            assert b"(0 PCBoards are currently in the database)" in menu, menu[-400:]
        if name == "UPDATING.NOW":
            assert b"currently being updated" not in survey
        if name == "pcboard.rpt":
            door.send(b"3")
            door.expect(b"The statistics file is MISSING.  Please notify the Sysop.",
                        timeout=PROMPT)
            door.expect(faultlib.PAUSE, timeout=PROMPT)
        door.process.send_signal(signal.SIGTERM)
        status, took = faultlib.wait_exit(door, timeout=15)
        assert status == 0 and took < PROMPT, "status %r after %.1f s" % (status, took)
    finally:
        door.close()
        node.remove()


def check_fifo_users_file():
    """A FIFO as PCBoard's users file: the caller's details stay empty, the session goes on."""
    node = harness.make_node()
    users = node.file("USERS")
    os.mkfifo(users)
    write_pcboard_files(node, users)
    door = start(node)
    try:
        reaches_main_menu(door)
        leaves(door, node)
    finally:
        door.close()
        node.remove()


def check_dev_zero(which):
    """/dev/zero as DOOR.SYS (through a link) or as the configuration file: refused at once, with
    no memory spent on it."""
    node = harness.make_node()
    if which == "DOOR.SYS":
        os.remove(node.file("DOOR.SYS"))
        os.symlink("/dev/zero", node.file("DOOR.SYS"))
        args, message = None, "Could Not Read DOOR.SYS"
    else:
        args, message = ["/dev/zero"], "Could Not Read /DEV/ZERO"
    door = start(node, args=args)
    try:
        ends_with_message(door, message, took_limit=PROMPT + (5 if args else 0))
    finally:
        door.close()
        node.remove()


def vm_hwm_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) // 1024
    return 0


def check_sparse_door_sys():
    """A DOOR.SYS of 1 GB (its 52 lines, then a sparse tail of NULs): the door reads the lines it
    uses and no more."""
    node = harness.make_node()
    with open(node.file("DOOR.SYS"), "r+b") as f:
        f.truncate(1 << 30)
    door = start(node)
    try:
        reaches_main_menu(door)
        peak = vm_hwm_mb(door.pid)
        assert peak < MAX_RSS_MB, "the door took %d MB for a sparse DOOR.SYS" % peak
        leaves(door, node)
    finally:
        door.close()
        node.remove()


def check_long_drop_line():
    """A DOOR.SYS whose first line never ends (1 GB of NULs): a start-up error, soon."""
    node = harness.make_node()
    with open(node.file("DOOR.SYS"), "wb") as f:
        f.truncate(1 << 30)
    door = start(node)
    try:
        # The error handler's 5-second wait comes on top.
        ends_with_message(door, "DOOR.SYS line 1 is longer than 4096 bytes", PROMPT + 5)
    finally:
        door.close()
        node.remove()


# ---- byte-order marks ----

BOM = b"\xef\xbb\xbf"


def check_bom(kind):
    """Configuration and drop file written by an editor that puts a UTF-8 BOM first: COM1 on
    line 1 is still a remote session, the caller sees the door."""
    node = harness.make_node()
    if kind == "PCBOARD.DAT":
        write_pcboard_files(node, node.file("USERS"))
        targets = [harness.CONFIG_NAME, "PCBOARD.DAT", "PCBOARD.SYS"]
    else:
        targets = [harness.CONFIG_NAME, "DOOR.SYS"]
    for name in targets:
        with open(node.file(name), "rb") as f:
            data = f.read()
        with open(node.file(name), "wb") as f:
            f.write(BOM + data)
    door = start(node)
    try:
        door.expect(b"Dialdex Door: A Database of PCBoards", timeout=PROMPT)
        reaches_main_menu(door)
        leaves(door, node)
    finally:
        door.close()
        node.remove()


# ---- oversized and out-of-range indexes ----

def check_oversized_indexes():
    """areacode.idx and 9600.idx of 20 MB each (no build writes more than 32,767 entries): the
    counts shown are capped at the database's records, and a search through them is prompt."""
    node = harness.make_node()
    records = sample_records(node)
    with open(node.file("areacode.idx"), "ab") as f:
        f.write((struct.pack("<h", 1) + b"000") * (4 << 20))  # 20 MB of entries for "000"
    with open(node.file("9600.idx"), "wb") as f:
        f.write(struct.pack("<h", 1) * (10 << 20))
    door = start(node)
    try:
        reaches_main_menu(door)
        door.send(b"2")
        door.expect(faultlib.PRIMARY, timeout=PROMPT)
        start_time = time.monotonic()
        door.send(b"1")
        door.expect(b"Please Enter an Area Code: ", timeout=PROMPT)
        door.send(b"999\r")
        door.expect(b"The 999 area code is not in the database.", timeout=PROMPT)
        door.expect(faultlib.PAUSE, timeout=PROMPT)
        door.send(b" ")
        door.expect(faultlib.PRIMARY, timeout=PROMPT)
        door.send(b"2")
        menu = door.expect(b"Press Your Choice for 9600 Baud Board Search", timeout=PROMPT)
        assert b"(There are %d 9600 Baud PCBoards)" % records in menu, menu[-600:]
        door.send(b"1")
        door.expect(b"Building Index", timeout=PROMPT)
        door.expect(b"(201)", timeout=PROMPT)  # record 1 shown by the browser
        took = time.monotonic() - start_time
        assert took < 2 * PROMPT, "the searches took %.1f s" % took
        door.process.send_signal(signal.SIGTERM)
        status, took = faultlib.wait_exit(door, timeout=15)
        assert status == 0 and took < PROMPT
    finally:
        door.close()
        node.remove()


def check_first_record_past_32767():
    """An areacode.idx entry whose first record is 40,000 (negative as a 16-bit number) lies past
    the end of any database: the no-match notice, as for an entry just past the end. As the
    last entry it would otherwise run from record 1 to the database's end."""
    node = harness.make_node()
    with open(node.file("areacode.idx"), "ab") as f:
        f.write(struct.pack("<H", 40000) + b"998")
    door = start(node)
    try:
        reaches_main_menu(door)
        door.send(b"2")
        door.expect(faultlib.PRIMARY, timeout=PROMPT)
        door.send(b"1")
        door.expect(b"Please Enter an Area Code: ", timeout=PROMPT)
        door.send(b"998\r")
        got = door.expect(faultlib.PAUSE, timeout=PROMPT)
        assert b"Sorry, but your search has no matches." in got, got[-400:]
        assert b"(998) BOARDS" not in got, "the whole database was offered as area code 998"
        door.send(b" ")
        door.expect(faultlib.PRIMARY, timeout=PROMPT)
        door.send(b"0")
        door.expect(faultlib.MAIN, timeout=PROMPT)
        leaves(door, node)
    finally:
        door.close()
        node.remove()


def tests():
    cases = []
    for name, message in (("CONFIG", "Could Not Read %s"),
                          ("DOOR.SYS", "Could Not Read DOOR.SYS")):
        cases.append(("a FIFO as %s" % name,
                      lambda n=name, m=message: check_fifo_start_up_file(n, m)))
    for name in ("dialdex.rnd", "areacode.idx", "welcome", "pcboard.rpt", "UPDATING.NOW"):
        cases.append(("a FIFO as %s" % name, lambda n=name: check_fifo_in_session(n)))
    for sig in (signal.SIGTERM, signal.SIGHUP):
        cases.append(("%s during the pause after an unreadable configuration" % sig.name,
                      lambda s=sig: check_stop_during_start_up_pause(s, "config")))
        cases.append(("%s during the pause after a start-up error" % sig.name,
                      lambda s=sig: check_stop_during_start_up_pause(s, "error")))
    cases.append(("a FIFO as the users file", check_fifo_users_file))
    for which in ("DOOR.SYS", "CONFIG"):
        cases.append(("/dev/zero as %s" % which, lambda w=which: check_dev_zero(w)))
    cases.append(("a 1 GB sparse DOOR.SYS", check_sparse_door_sys))
    cases.append(("a DOOR.SYS line that never ends", check_long_drop_line))
    for kind in ("DOOR.SYS", "PCBOARD.DAT"):
        cases.append(("a UTF-8 BOM on the configuration and %s" % kind,
                      lambda k=kind: check_bom(k)))
    cases.append(("index files of 20 MB", check_oversized_indexes))
    cases.append(("an area code whose first record is past 32,767",
                  check_first_record_past_32767))
    return cases


if __name__ == "__main__":
    faultlib.run(tests())
