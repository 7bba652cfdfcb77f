"""A hostile caller on a socket line with telnet on (DIALDEX_TELNET=on over a socket pair, as a
raw socket handed over): a subnegotiation far longer than libtelnet's buffer with "0" (the main
menu's exit) inside it, a COMPRESS2 start followed by a zlib stream that would inflate to tens
of megabytes, and a flood of NUL bytes. None of them is a key, the door answers next to nothing,
and SIGTERM still ends the session while the bytes keep coming.
"""
import os
import signal
import subprocess
import sys
import time
import zlib

sys.dont_write_bytecode = True  # no byte-code files in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

PAUSE = b"(Press any Key to Continue)"
MENU = b"Please Enter Your Choice: "
IAC, SB, SE, DO = b"\xff", b"\xfa", b"\xf0", b"\xfd"
TTYPE, COMPRESS2 = b"\x18", b"\x56"


def door_at_main_menu():
    node = harness.make_node()
    door = harness.start_door(node, line="socket", env={"DIALDEX_TELNET": "on"})
    door.expect(PAUSE, timeout=15)
    door.send(b" ")
    door.expect(MENU, timeout=15)
    return node, door


def settled(door, seconds=1.0):
    """What the door sends over `seconds` of its caller's silence."""
    before = len(door.received)
    time.sleep(seconds)
    return door.received[before:]


def test_a_long_subnegotiation_is_telnet_to_its_end():
    node, door = door_at_main_menu()
    try:
        door.send(IAC + SB + TTYPE + b"A" * 20000 + b"0")
        answered = settled(door)
        assert answered == b"", answered[-300:]
        assert door.process.poll() is None, "the 0 inside the subnegotiation ended the door"
        door.send(IAC + SE + b"0")
        assert door.wait(timeout=15) == 0
    finally:
        door.close()
        node.remove()


def test_a_compressed_stream_is_never_inflated():
    node, door = door_at_main_menu()
    try:
        # 40 MB of IAC DO NEW-ENVIRON and of NULs, compressed to a few dozen kilobytes.
        packer = zlib.compressobj()
        stream = packer.compress((IAC + DO + b"\x27") * 7000000)
        stream += packer.compress(b"\0" * 20000000) + packer.flush(zlib.Z_SYNC_FLUSH)
        sent = IAC + SB + COMPRESS2 + IAC + SE + stream
        answered_before = len(door.received)
        door.send(sent)
        cpu = door.cpu_seconds()
        time.sleep(1.0)
        answered = len(door.received) - answered_before
        assert answered <= 4 * len(sent) + 1024, "%d bytes answered to %d" % (answered, len(sent))
        assert door.process.poll() is None, "the stream ended the door"
        print("      %d bytes sent, %d answered; %.2f CPU s after them" % (
            len(sent), answered, door.cpu_seconds() - cpu))
        door.process.send_signal(signal.SIGTERM)
        assert door.wait(timeout=15) == 0
    finally:
        door.close()
        node.remove()


def test_sigterm_ends_the_session_during_a_nul_flood():
    node, door = door_at_main_menu()
    # cat from /dev/zero on the caller's end of the line: NULs as fast as the door takes them.
    line = os.dup(door._master)
    flood = subprocess.Popen(["cat", "/dev/zero"], stdout=line, stderr=subprocess.DEVNULL)
    os.close(line)
    try:
        time.sleep(1.0)
        assert door.process.poll() is None, "the NULs ended the door"
        start = time.monotonic()
        door.process.send_signal(signal.SIGTERM)
        assert door.wait(timeout=15) == 0, "SIGTERM was not served during the flood"
        assert flood.poll() is None, "the flood had stopped"
        print("      ended %.2f s after SIGTERM, the NULs still coming" % (time.monotonic() - start))
    finally:
        flood.kill()
        flood.wait()
        door.close()
        node.remove()


if __name__ == "__main__":
    harness.run_tests([
        test_a_long_subnegotiation_is_telnet_to_its_end,
        test_a_compressed_stream_is_never_inflated,
        test_sigterm_ends_the_session_during_a_nul_flood,
    ])
