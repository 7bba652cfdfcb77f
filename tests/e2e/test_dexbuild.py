#!/usr/bin/env python3
"""End-to-end tests of the built dexbuild and dexgen binaries.

The bundled sample listing is built in a scratch directory and every output file is checked
against an independent reading of the listing format written here in Python.
"""
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BUILD = os.environ.get("DEX_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
SOURCE = os.environ.get("DEX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
DEXBUILD = os.path.join(BUILD, "builder", "dexbuild")
DEXGEN = os.path.join(BUILD, "builder", "dexgen")
SAMPLE = os.path.join(SOURCE, "sample", "pcboard.lst")

CLASSES = [(b"96", "9600.idx"), (b"USR", "usr.idx"), (b"HAY", "hay.idx"), (b"MIC", "mic.idx"),
           (b"EVI", "evi.idx"), (b"TEL", "tel.idx"), (b"32", "v32.idx"),
           (b"MNP", "2400mnp.idx")]


def listing_records(data):
    """The 153-byte records of a listing, in listing order."""
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    lines = [l[:-1] if l.endswith(b"\r") else l for l in lines]
    it = iter(lines)
    sep = lambda l: l[:5] == b"-----"
    pad = lambda b, n: b[:n].ljust(n, b" ")
    records = []

    def board(l1, l2):
        records.append(pad(l1[:14], 14) + pad(l1[17:77].rstrip(b" "), 60) +
                       pad(l2[17:79].rstrip(b" "), 62) + pad(l2[:17].strip(b" "), 17))

    for line in it:
        if sep(line):
            break
    for line in it:  # first section
        if not line.startswith(b"("):
            break
        board(line, next(it))
        for l in it:
            if sep(l):
                break
    else:
        return records
    for l in it:  # section break
        if sep(l):
            break
    for line in it:  # second section
        board(line, next(it))
        for l in it:
            if sep(l):
                break
    return records


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dexbuild_e2e_")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_build(self, *args):
        return subprocess.run([DEXBUILD, *args], cwd=self.dir, capture_output=True, timeout=60)

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()


class SampleBuild(Scratch):
    def test_sample_builds_byte_for_byte(self):
        shutil.copy(SAMPLE, os.path.join(self.dir, "pcboard.lst"))
        p = self.run_build("pcboard.lst")  # shown and opened as PCBOARD.LST
        self.assertEqual(p.returncode, 0, p.stdout.decode(errors="replace"))
        self.assertNotIn(b"\x1b", p.stdout)
        self.assertIn(b"Processing PCBOARD.LST record:", p.stdout)
        self.assertIn(b"DIALDEX conversion complete!", p.stdout)
        self.assertEqual(p.stderr, b"")

        with open(SAMPLE, "rb") as f:
            boards = listing_records(f.read())
        self.assertGreater(len(boards), 200)
        ordered = sorted(boards, key=lambda r: r[:14])  # Python's sort is stable
        rnd = self.read("dialdex.rnd")
        self.assertEqual(rnd, b"".join(ordered))

        expected_area = b""
        previous = None
        for k, r in enumerate(ordered, 1):
            if r[1:4] != previous:
                expected_area += k.to_bytes(2, "little") + r[1:4]
                previous = r[1:4]
        self.assertEqual(self.read("areacode.idx"), expected_area)
        counts = {}
        for key, name in CLASSES:
            numbers = [k for k, r in enumerate(ordered, 1) if key in r[136:153]]
            self.assertEqual(self.read(name), b"".join(n.to_bytes(2, "little") for n in numbers),
                             name)
            counts[name] = len(numbers)

        report = self.read("pcboard.rpt").split(b"\r\n")
        self.assertEqual(len(report), 34)  # 33 lines, each ended by CR LF
        self.assertEqual(report[-1], b"")
        self.assertIn(b"Covering %d Area Codes" % (len(expected_area) // 5), report[3])
        self.assertEqual(report[9][49:], b"%6s" % f"{len(ordered):,}".encode())
        self.assertEqual(report[14][49:55], b"%6d" % counts["9600.idx"])
        self.assertEqual(report[6], b"\xc4" * 79)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         sorted(["pcboard.lst", "dialdex.rnd", "areacode.idx", "pcboard.rpt"] +
                                [name for _, name in CLASSES]))

    def test_sample_is_the_generators_output(self):
        p = subprocess.run([DEXGEN, "320", "1990"], capture_output=True, timeout=60, check=True)
        with open(SAMPLE, "rb") as f:
            self.assertEqual(p.stdout, f.read())

    def test_generator_is_deterministic_and_counts_boards(self):
        a = subprocess.run([DEXGEN, "1000", "7"], capture_output=True, check=True).stdout
        b = subprocess.run([DEXGEN, "1000", "7"], capture_output=True, check=True).stdout
        c = subprocess.run([DEXGEN, "1000", "8"], capture_output=True, check=True).stdout
        self.assertEqual(a, b)
        self.assertNotEqual(a, c)
        self.assertEqual(len(listing_records(a)), 1000)
        self.assertTrue(all(line.endswith(b"\r") for line in a.split(b"\n")[:-1]))


class CommandLine(Scratch):
    def test_help_and_usage(self):
        p = self.run_build("--help")
        self.assertEqual(p.returncode, 0)
        self.assertIn(b"Usage: dexbuild [--clear-stale] [--format NAME] LIST...", p.stdout)
        p = self.run_build()
        self.assertEqual(p.returncode, 2)
        self.assertIn(b"You must specify the complete path/filename of the unmodified PCBoard "
                      b"listing\nput out by Clark Development as a command line parameter.\n",
                      p.stdout)
        self.assertIn(b"You must specify", p.stderr)
        self.assertEqual(os.listdir(self.dir), [])

    def test_busy_node_and_missing_listing(self):
        shutil.copy(SAMPLE, os.path.join(self.dir, "pcb.lst"))
        open(os.path.join(self.dir, "Node_Use.7"), "w").close()
        p = self.run_build("pcb.lst")
        self.assertEqual(p.returncode, 3)
        self.assertIn(b"Sorry, but node 7 is reporting Dialdex in use now.\n", p.stdout)
        self.assertEqual(sorted(os.listdir(self.dir)), ["Node_Use.7", "pcb.lst"])
        os.remove(os.path.join(self.dir, "Node_Use.7"))
        p = self.run_build("nowhere/pcb.lst")
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"cannot open the listing NOWHERE/PCB.LST", p.stderr)
        self.assertEqual(os.listdir(self.dir), ["pcb.lst"])

    def test_sigterm_during_the_build_removes_flag_and_temporaries(self):
        with open(SAMPLE, "rb") as f:
            data = f.read()
        with open(os.path.join(self.dir, "dialdex.rnd"), "wb") as f:
            f.write(b"O" * 153)
        fifo = os.path.join(self.dir, "pcb.lst")
        os.mkfifo(fifo)
        p = subprocess.Popen([DEXBUILD, "pcb.lst"], cwd=self.dir, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        w = open(fifo, "wb")
        try:
            w.write(data[:len(data) // 2])
            w.flush()
            for _ in range(100):  # the flag stands while the listing is read
                if os.path.exists(os.path.join(self.dir, "UPDATING.NOW")):
                    break
                time.sleep(0.05)
            self.assertTrue(os.path.exists(os.path.join(self.dir, "UPDATING.NOW")))
            p.send_signal(signal.SIGTERM)
            time.sleep(0.1)
            w.write(data[len(data) // 2:])  # the next board shows the request
            w.close()
        except BrokenPipeError:
            pass  # dexbuild stopped reading first
        finally:
            try:
                w.close()
            except BrokenPipeError:
                pass
        out, err = p.communicate(timeout=30)
        self.assertEqual(p.returncode, 1, out)
        self.assertIn(b"interrupted", err)
        self.assertEqual(sorted(os.listdir(self.dir)), ["dialdex.rnd", "pcb.lst"])
        self.assertEqual(self.read("dialdex.rnd"), b"O" * 153)

    def test_terminal_screen(self):
        shutil.copy(SAMPLE, os.path.join(self.dir, "pcb.lst"))
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(self.dir)
            os.environ["TERM"] = "xterm"
            os.execv(DEXBUILD, [DEXBUILD, "pcb.lst"])
        out = b""
        while True:
            ready, _, _ = select.select([fd], [], [], 30)
            if not ready:
                break
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        out = out.replace(b"\r\r\n", b"\r\n")  # the pty adds a CR before each LF
        self.assertTrue(out.startswith(b"\x1b[2J\x1b[1;1H\x1b[?25l"))
        self.assertIn(b"\x1b[24;1H" + "\u2550".encode() * 79, out)
        self.assertIn(b"\x1b[14;23r", out)
        self.assertIn(b"Creating Area Code Index:\x1b[70G", out)
        self.assertIn(b"DIALDEX conversion complete!\r\n\a", out)
        self.assertTrue(out.endswith(b"\x1b[?25h"))


if __name__ == "__main__":
    for tool in (DEXBUILD, DEXGEN):
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing {tool}")
    unittest.main(verbosity=2)
