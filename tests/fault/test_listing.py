"""dexbuild and a listing that stalls or never ends: a FIFO whose writer went quiet in the middle
of the listing, a FIFO nobody opens for writing, /dev/zero and an endless stream without a
separator line. A stop (SIGTERM, SIGINT, SIGHUP) ends the build at once as a stop ends it
("the build was interrupted; nothing was changed.", exit 1, no UPDATING.NOW, no temporaries,
the previous database whole); an endless stream is refused after its first 4 MB."""
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib  # noqa: E402
from faultlib import harness  # noqa: E402

STOP_LIMIT = 2.0  # seconds from the signal to the end of dexbuild
INTERRUPTED = b"the build was interrupted; nothing was changed."
HEAD = (b"  PCBoard listing\r\n" + b"-" * 79 + b"\r\n" +
        b"(201) 555-0001   First Board\r\n12/24            24 Hrs\r\n" + b"-" * 79 + b"\r\n" +
        b"(202) 555-0002   Second Board\r\n")  # ... and then nothing more for a while


def leftovers(directory):
    return sorted(f for f in os.listdir(directory)
                  if f.upper() == "UPDATING.NOW" or f.startswith(".dexbuild-"))


def start_build(node, listing):
    return subprocess.Popen([harness.DEXBUILD, listing], cwd=node.path, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def check_stopped(node, build, sig, before):
    build.send_signal(sig)
    start = time.monotonic()
    try:
        build.wait(timeout=15)
    except subprocess.TimeoutExpired:
        build.kill()
        build.wait()
        raise AssertionError("dexbuild went on for 15 s after %s" % sig.name)
    took = time.monotonic() - start
    stderr = build.stderr.read()
    assert took < STOP_LIMIT, "dexbuild took %.1f s to stop after %s" % (took, sig.name)
    assert build.returncode == 1, "status %r; %r" % (build.returncode, stderr)
    assert INTERRUPTED in stderr, stderr
    assert leftovers(node.path) == [], leftovers(node.path)
    assert faultlib.checksums(node.path, skip=("NODE_USE.", "LISTING")) == before


def check_quiet_writer(sig):
    """The writer sent the header and a board and a half, then keeps the FIFO open silently."""
    node = harness.make_node()
    fifo = os.path.join(tempfile.mkdtemp(prefix="dexbuild-fifo-"), "LISTING")
    os.mkfifo(fifo)
    before = faultlib.checksums(node.path, skip=("NODE_USE.", "LISTING"))
    release = threading.Event()

    def writer():
        with open(fifo, "wb") as f:
            f.write(HEAD)
            f.flush()
            release.wait(30)
    feeder = threading.Thread(target=writer, daemon=True)
    feeder.start()
    build = start_build(node, fifo)
    try:
        deadline = time.monotonic() + 10
        while "UPDATING.NOW" not in os.listdir(node.path):  # reading: the flag is up
            assert time.monotonic() < deadline and build.poll() is None, "the build never began"
            time.sleep(0.01)
        time.sleep(0.3)  # well inside the read that waits for the writer
        check_stopped(node, build, sig, before)
    finally:
        release.set()
        if build.poll() is None:
            build.kill()
        build.wait()
        feeder.join(5)
        node.remove()
        os.unlink(fifo)
        os.rmdir(os.path.dirname(fifo))


def check_no_writer(sig):
    """A FIFO that nobody opens for writing: the build waits for its writer, creating nothing."""
    node = harness.make_node()
    fifo = os.path.join(tempfile.mkdtemp(prefix="dexbuild-fifo-"), "LISTING")
    os.mkfifo(fifo)
    before = faultlib.checksums(node.path, skip=("NODE_USE.", "LISTING"))
    build = start_build(node, fifo)
    try:
        time.sleep(0.3)
        assert build.poll() is None, "dexbuild ended without a writer: %r" % build.stderr.read()
        assert leftovers(node.path) == [], "the flag is up before the listing's writer came"
        check_stopped(node, build, sig, before)
    finally:
        if build.poll() is None:
            build.kill()
        build.wait()
        node.remove()
        os.unlink(fifo)
        os.rmdir(os.path.dirname(fifo))


def check_endless(name, listing, feed):
    """An endless stream without a separator line is refused, soon, with the file and line."""
    node = harness.make_node()
    before = faultlib.checksums(node.path, skip=("NODE_USE.",))
    build = subprocess.Popen([harness.DEXBUILD, listing], cwd=node.path,
                             stdin=subprocess.PIPE if feed else subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    stop = threading.Event()

    def feeder():
        try:
            while not stop.is_set():
                build.stdin.write(feed * 4096)
        except (BrokenPipeError, OSError, ValueError):
            pass
    thread = threading.Thread(target=feeder, daemon=True)
    if feed:
        thread.start()
    try:
        try:
            build.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise AssertionError("dexbuild %s ran for 10 s" % name)
        stderr = build.stderr.read()
        assert build.returncode == 1, "status %r; %r" % (build.returncode, stderr)
        assert (b"no separator line (one beginning with \"-----\") in the first 4 MB of the "
                b"listing; it is none of the lists dexbuild reads" in stderr), stderr
        assert leftovers(node.path) == []
        assert faultlib.checksums(node.path, skip=("NODE_USE.",)) == before
    finally:
        stop.set()
        if build.poll() is None:
            build.kill()
        build.wait()
        node.remove()


def tests():
    cases = []
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        cases.append(("%s while the listing's writer is quiet" % sig.name,
                      lambda s=sig: check_quiet_writer(s)))
        cases.append(("%s while a FIFO listing has no writer" % sig.name,
                      lambda s=sig: check_no_writer(s)))
    cases.append(("/dev/zero as the listing is refused",
                  lambda: check_endless("/dev/zero", "/dev/zero", None)))
    cases.append(("an endless pipe of short lines is refused",
                  lambda: check_endless("on an endless pipe", "/dev/stdin", b"y\n")))
    return cases


if __name__ == "__main__":
    faultlib.run(tests())
