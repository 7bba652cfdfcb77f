#!/usr/bin/env python3
"""End-to-end tests of dexbuild on today's lists and on the sysop's first hour.

A build from each of the guide's CSV, a SyncTERM directory and an FTN nodelist, and from all
three at once: every record and the side file dialdex.svc are read back here independently (the
side file's layout and xxHash64 written out in Python). A PCBoard build stays byte for byte what
the builder wrote before today's lists (digests taken from that builder's output). A UTF-8
listing is converted, a CP437 one is not; the closing note to erase the listing comes only for
a regular file the sysop may erase; the first line names the database directory, and a directory
dexbuild cannot use is named with the system's reason. The fixtures are written here from the
formats' descriptions.
"""
import hashlib
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

BUILD = os.environ.get("DEX_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
SOURCE = os.environ.get("DEX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
DEXBUILD = os.path.join(BUILD, "builder", "dexbuild")
DEXGEN = os.path.join(BUILD, "builder", "dexgen")
SAMPLE = os.path.join(SOURCE, "sample", "pcboard.lst")

DATABASE = ["dialdex.rnd", "areacode.idx", "9600.idx", "usr.idx", "hay.idx", "mic.idx",
            "evi.idx", "tel.idx", "v32.idx", "2400mnp.idx", "pcboard.rpt"]

# The database files of `dexbuild` before today's lists, for the sample listing and for
# `dexgen 3000 42` (the report's date left out).
BEFORE = {
    "sample": "d06e6129eb48da99cb29fc9984a10267a011fcea636995c604eb803b99316619",
    "dexgen 3000 42": "7a2622b680feb124889d5f739efa0a4647c7e7054161f6b9a25154b54243dfba",
}

CSV = (
    "bbsName, bbsSysop, newLogin, TelnetAddress, bbsPort, sshPort, WebAddress, location, Modem, "
    "software\n"
    "Acid BBS, Zed, NEW, acid.org , , 2222, http://acid.org, \"Helsinki, , Finland\", , "
    "ENiGMA\u00bd\n"
    "Z\u00fcrich Node, Hans, , z.example.ch, 2323, , , \"Z\u00fcrich, , Switzerland\", , Mystic\n"
    "Desert Dial, Bob, , desert.example.com, , , , \"Palm Springs, CA\", "
    "760-330-2600 (AMISXE/AMISXE), AmiExpress\n"
    "Brasil, Caio, , , , , , Florian\u00f3polis, +554831984696, Synchronet\n"
    "\"Open quote, Bad, , x.example, , , , , , \n"
    ", Nobody, , noname.example, , , , , , \n").encode("utf-8")

SYNCTERM = (
    "; SyncTERM dialing directory\r\n"
    "ScreenMode=5\r\n"
    "[Acid BBS]\r\n"
    "\tAddress        =acid.org\r\n"
    "\tConnectionType =Telnet\r\n"
    "\tUserName       =sysop-name-secret\r\n"
    "\tPassword       =hunter2-secret\r\n"
    "[Acid BBS (SSH)]\r\n"
    "\tAddress        =acid.org\r\n"
    "\tConnectionType =ssh\r\n"
    "\tPort           =2222\r\n"
    "[Blue Note]\r\n"
    "\tAddress=blue.example\r\n"
    "\tConnectionType=RLogin\r\n"
    "\tComment=Jazz and doors\r\n"
    "[Shell]\r\n"
    "\tAddress=/bin/sh\r\n"
    "\tConnectionType=Shell\r\n"
    "[blue note]\r\n"
    "\tAddress=elsewhere.example\r\n"
    "\tConnectionType=Telnet\r\n"
    "!eof\r\n"
    "[After the end]\r\n"
    "\tAddress=after.example\r\n"
    "\tConnectionType=Telnet\r\n").encode("ascii")


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def nodelist(damaged=False):
    rest = (
        ";S A segment of the test network\r\n"
        "Zone,1,North_America,Canada_and_USA,Joe_Zone,1-204-555-0100,9600,CM,XA,V32B,V42B\r\n"
        "Host,100,Desert_Net,Palm_Springs_CA,Ann_Host,1-760-330-2600,33600,CM,HST,V34,V42B\r\n"
        ",1,Telnet_Only,Helsinki,Bob,-Unpublished-,300,CM,IBN,ITN:acid.org:2222\r\n"
        ",2,Mail_Only,Nowhere,Carl,1-760-555-0102,9600,MO,V32\r\n"
        "Down,3,Gone,Nowhere,Dan,1-760-555-0103,9600,V32\r\n"
        "Pvt,4,Hidden,Here,Eve,-Unpublished-,300,IBN\r\n"
        ",5,Short\r\n"
        "Hold,6,Abroad,London,Fay,44-20-7946-0000,9600,H96\r\n").encode("ascii")
    crc = crc16(rest) ^ (1 if damaged else 0)
    return (b";A FidoNet Nodelist for Friday, January 3, 2025 -- Day number 003 : %d\r\n" % crc +
            rest + b"\x1a")


# ---- xxHash64 (seed 0), the side file's fingerprint ----

P1, P2, P3, P4, P5 = (0x9E3779B185EBCA87, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9,
                      0x85EBCA77C2B2AE63, 0x27D4EB2F165667C5)
M = (1 << 64) - 1


def rotl(x, r):
    return ((x << r) | (x >> (64 - r))) & M


def xxh64(data):
    def rnd(acc, lane):
        return rotl((acc + lane * P2) & M, 31) * P1 & M

    n, i = len(data), 0
    if n >= 32:
        v = [(P1 + P2) & M, P2, 0, (-P1) & M]
        while i + 32 <= n:
            for k in range(4):
                v[k] = rnd(v[k], int.from_bytes(data[i + 8 * k:i + 8 * k + 8], "little"))
            i += 32
        h = (rotl(v[0], 1) + rotl(v[1], 7) + rotl(v[2], 12) + rotl(v[3], 18)) & M
        for lane in v:
            h = ((h ^ rnd(0, lane)) * P1 + P4) & M
    else:
        h = P5
    h = (h + n) & M
    while i + 8 <= n:
        h ^= rnd(0, int.from_bytes(data[i:i + 8], "little"))
        h = (rotl(h, 27) * P1 + P4) & M
        i += 8
    if i + 4 <= n:
        h ^= int.from_bytes(data[i:i + 4], "little") * P1 & M
        h = (rotl(h, 23) * P2 + P3) & M
        i += 4
    while i < n:
        h ^= data[i] * P5 & M
        h = rotl(h, 11) * P1 & M
        i += 1
    h ^= h >> 33
    h = h * P2 & M
    h ^= h >> 29
    h = h * P3 & M
    h ^= h >> 32
    return h


def decode_side(data):
    """The side file as the layout in listing/side_file.h lays it out."""
    assert data[:8] == b"DXSVC\r\n\x1a", data[:8]
    assert xxh64(data[:-8]) == int.from_bytes(data[-8:], "little"), "trailer"
    at = 8

    def take(n):
        nonlocal at
        piece = data[at:at + n]
        assert len(piece) == n, "past the end"
        at += n
        return piece

    num = lambda n: int.from_bytes(take(n), "little")
    assert num(2) == 1 and num(2) == 0
    count, length, fingerprint = num(4), num(8), num(8)
    lists = []
    for _ in range(num(2)):
        kind = num(1)
        lists.append((kind, take(num(2)).decode("latin-1")))
    records = []
    for _ in range(count):
        services = []
        for _ in range(num(1)):
            protocol, port = num(1), num(2)
            services.append(({1: "telnet", 2: "ssh", 3: "rlogin"}[protocol],
                             take(num(1)).decode("ascii"), port))
        phone = take(num(2))
        sources = []
        for _ in range(num(1)):
            sources.append((num(2), num(4), take(num(2)).decode("latin-1")))
        records.append({"services": services, "phone": phone, "sources": sources})
    assert at == len(data) - 8, "bytes after the last record"
    return {"length": length, "fingerprint": fingerprint, "lists": lists, "records": records}


def database_digest(directory):
    h = hashlib.sha256()
    for name in sorted(DATABASE):
        with open(os.path.join(directory, name), "rb") as f:
            data = f.read()
        if name == "pcboard.rpt":
            data = re.sub(rb"As of \d\d-\d\d-\d\d\d\d", b"As of MM-DD-YYYY", data)
        h.update(name.encode() + b"\0" + len(data).to_bytes(8, "little") + data)
    return h.hexdigest()


def records(rnd):
    out = []
    for at in range(0, len(rnd), 153):
        r = rnd[at:at + 153]
        out.append((r[:14], r[14:74].rstrip(b" "), r[74:136].rstrip(b" "),
                    r[136:153].rstrip(b" ")))
    return out


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dexbuild_lists_")
        self.node = os.path.join(self.dir, "node")
        os.mkdir(self.node)

    def tearDown(self):
        for root, dirs, _ in os.walk(self.dir):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def build(self, *args, cwd=None, **kw):
        return subprocess.run([DEXBUILD, *args], cwd=cwd or self.node, capture_output=True,
                              timeout=60, **kw)

    def read(self, name):
        with open(os.path.join(self.node, name), "rb") as f:
            return f.read()

    def side(self):
        side = decode_side(self.read("dialdex.svc"))
        rnd = self.read("dialdex.rnd")
        self.assertEqual(side["length"], len(rnd))
        self.assertEqual(side["fingerprint"], xxh64(rnd))
        self.assertEqual(len(side["records"]), len(rnd) // 153)
        return side


class PcboardAsBefore(Scratch):
    def test_pcboard_builds_are_byte_for_byte_as_before(self):
        p = self.build(SAMPLE)
        self.assertEqual(p.returncode, 0, p.stdout)
        self.assertEqual(database_digest(self.node), BEFORE["sample"])
        self.assertFalse(os.path.exists(os.path.join(self.node, "dialdex.svc")))
        self.assertNotIn(b"UTF-8", p.stdout)
        generated = subprocess.run([DEXGEN, "3000", "42"], capture_output=True, check=True).stdout
        listing = self.write("pcb.lst", generated)
        p = self.build(listing)
        self.assertEqual(p.returncode, 0, p.stdout)
        self.assertEqual(database_digest(self.node), BEFORE["dexgen 3000 42"])

    def test_a_utf8_listing_is_converted_and_a_cp437_one_is_not(self):
        with open(SAMPLE, "rb") as f:
            cp437 = f.read()
        self.assertRegex(cp437, rb"[\x80-\xff]")  # the sample has letters and glyphs above 127
        utf8 = self.write("utf8.lst", cp437.decode("cp437").encode("utf-8"))
        p = self.build(utf8)
        self.assertEqual(p.returncode, 0, p.stdout)
        shown = utf8.upper().encode()
        self.assertEqual(p.stdout.count(shown + b" is UTF-8 text: it was converted to code page "
                                                b"437.\n"), 1)
        # The sample's text is all in CP437, so the converted listing builds the same database.
        self.assertEqual(database_digest(self.node), BEFORE["sample"])


class TodaysLists(Scratch):
    def test_the_guides_csv_alone(self):
        csv = self.write("bbslist.csv", CSV)
        p = self.build(csv)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertEqual(records(self.read("dialdex.rnd")), [
            (b"(760) 330-2600", b"Desert Dial - Bob", b"Palm Springs, CA - AmiExpress", b""),
            (b"+554831984696 ", b"Brasil - Caio", b"Florian\xa2polis - Synchronet", b""),
            (b"Internet only ", b"Acid BBS - Zed", b"Helsinki, Finland - ENiGMA\xab", b""),
            (b"Internet only ", b"Z\x81rich Node - Hans", b"Z\x81rich, Switzerland - Mystic",
             b""),
        ])
        side = self.side()
        self.assertEqual(side["lists"], [(2, csv.upper())])
        self.assertEqual([r["services"] for r in side["records"]], [
            [("telnet", "desert.example.com", 23)], [],
            [("telnet", "acid.org", 23), ("ssh", "acid.org", 2222)],
            [("telnet", "z.example.ch", 2323)]])
        self.assertEqual([r["sources"] for r in side["records"]],
                         [[(0, 4, "")], [(0, 5, "")], [(0, 2, "")], [(0, 3, "")]])
        up = csv.upper().encode()
        self.assertIn(b"Warning: " + up + b":6: the line ends inside a quoted field", p.stdout)
        self.assertIn(b"dexbuild: Warning: " + up + b":7: an entry with no name", p.stderr)
        report = self.read("pcboard.rpt")
        self.assertIn(b"  Reachable over the Internet:                        3    (75.00%)\r\n",
                      report)
        self.assertIn(b"        With a Dial-Up Number:                        2    (50.00%)\r\n",
                      report)

    def test_a_syncterm_directory_alone(self):
        lst = self.write("syncterm.lst", SYNCTERM)
        p = self.build(lst)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertEqual(records(self.read("dialdex.rnd")), [
            (b"Internet only ", b"Acid BBS", b"", b""),
            (b"Internet only ", b"Blue Note", b"Jazz and doors", b""),
        ])
        side = self.side()
        self.assertEqual(side["records"][0]["services"],
                         [("telnet", "acid.org", 23), ("ssh", "acid.org", 2222)])
        self.assertEqual(side["records"][0]["sources"],
                         [(0, 3, "Acid BBS"), (0, 8, "Acid BBS (SSH)")])
        self.assertEqual(side["records"][1]["services"], [("rlogin", "blue.example", 513)])
        self.assertIn(b"Left out 1 entry not for callers", p.stdout)
        self.assertIn(b"Merged 1 entry into the boards they list again.", p.stdout)
        self.assertIn(b":19: a second section [blue note]; the first of that name is kept",
                      p.stderr)
        # The person's secrets are in no file and on no screen.
        everything = p.stdout + p.stderr
        for name in os.listdir(self.node):
            everything += self.read(name)
        self.assertNotIn(b"secret", everything)

    def test_a_nodelist_alone_and_its_crc(self):
        good = self.write("nodelist.003", nodelist())
        p = self.build(good)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertEqual(records(self.read("dialdex.rnd")), [
            (b"(204) 555-0100", b"North America - Joe Zone", b"Canada and USA - 24 hours",
             b"12/24/96 V32 MNP"),
            (b"(760) 330-2600", b"Desert Net - Ann Host", b"Palm Springs CA - 24 hours",
             b"24/96-USR V32 MNP"),
            (b"44-20-7946-000", b"Abroad - Fay", b"London", b"12/24/96-HAY"),
            (b"Internet only ", b"Telnet Only - Bob", b"Helsinki - 24 hours", b""),
        ])
        side = self.side()
        self.assertEqual([r["sources"][0][2] for r in side["records"]],
                         ["1:1/0", "1:100/0", "1:100/6", "1:100/1"])
        self.assertEqual(side["records"][2]["phone"], b"44-20-7946-0000")
        self.assertEqual(side["records"][3]["services"], [("telnet", "acid.org", 2222)])
        self.assertIn(b"Left out 3 entries not for callers", p.stdout)
        self.assertIn(b":9: a nodelist line of 3 fields, fewer than 7; skipped.", p.stderr)
        self.assertNotIn(b"CRC", p.stdout)
        # The area-code index and the modem classes take the records as they do a PCBoard's.
        self.assertEqual(self.read("areacode.idx"),
                         b"\x01\x00204\x02\x00760\x03\x004-2\x04\x00nte")
        self.assertIn(b"Covering 3 Area Codes", self.read("pcboard.rpt"))
        self.assertEqual(self.read("usr.idx"), b"\x02\x00")
        self.assertEqual(self.read("hay.idx"), b"\x03\x00")
        self.assertEqual(self.read("v32.idx"), b"\x01\x00\x02\x00")

        damaged = self.write("nodelist.010", nodelist(damaged=True))
        p = self.build(damaged)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertIn(b":1: the nodelist's CRC is ", p.stderr)
        self.assertIn(b"it was changed after it was made; built all the same.", p.stderr)
        self.assertEqual(len(self.read("dialdex.rnd")), 4 * 153)

    def test_all_three_at_once_and_with_a_pcboard_listing(self):
        csv = self.write("bbslist.csv", CSV)
        lst = self.write("Sync Term.lst", SYNCTERM)  # a path with a blank, quoted: one argument
        nl = self.write("nodelist.003", nodelist())
        p = self.build(csv, lst, nl)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        for path in (csv, lst, nl):
            self.assertIn(b"Processing " + path.upper().encode() + b" record:", p.stdout)
        rows = records(self.read("dialdex.rnd"))
        names = [r[1] for r in rows]
        # The CSV's Acid BBS, the directory's two sections and the nodelist's node on
        # acid.org:2222 are one board; Desert Dial and Desert Net share a number but no address.
        self.assertEqual(names.count(b"Acid BBS - Zed"), 1)
        self.assertNotIn(b"Acid BBS", names)
        self.assertNotIn(b"Telnet Only - Bob", names)
        self.assertEqual(len(rows), 4 + 1 + 4 - 1)
        side = self.side()
        acid = side["records"][names.index(b"Acid BBS - Zed")]
        self.assertEqual(acid["services"], [("telnet", "acid.org", 23), ("ssh", "acid.org", 2222)])
        self.assertEqual(acid["sources"], [(0, 2, ""), (1, 3, "Acid BBS"),
                                           (1, 8, "Acid BBS (SSH)"), (2, 5, "1:100/1")])
        internet = [r for r in rows if r[0] == b"Internet only "]
        self.assertEqual([r[1] for r in internet], sorted((r[1] for r in internet),
                                                          key=lambda n: n.upper()))
        self.assertIn(b"Merged 3 entries into the boards they list again.", p.stdout)

        # With a PCBoard listing too, its boards keep their bytes and get no services.
        p = self.build(SAMPLE, csv, lst, nl)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        side = self.side()
        self.assertEqual(side["lists"][0], (1, SAMPLE.upper()))
        rnd = self.read("dialdex.rnd")
        with open(SAMPLE, "rb") as f:
            sample_lines = f.read().split(b"\r\n")
        pcb = [(i, r) for i, r in enumerate(side["records"]) if r["sources"][0][0] == 0]
        self.assertEqual(len(pcb), 320)
        for i, r in pcb:
            self.assertEqual(r["services"], [])
            line = sample_lines[r["sources"][0][1] - 1]
            self.assertEqual(rnd[i * 153:i * 153 + 14], line[:14].ljust(14))
        # The PCBoard listing alone again: no side file is left beside its database.
        p = self.build(SAMPLE)
        self.assertEqual(p.returncode, 0)
        self.assertFalse(os.path.exists(os.path.join(self.node, "dialdex.svc")))
        self.assertEqual(database_digest(self.node), BEFORE["sample"])

    def test_a_file_that_is_no_list_and_an_encrypted_directory(self):
        notes = self.write("notes.txt", b"Shopping: milk, eggs\nCall Bob\n")
        p = self.build(notes)
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"it is none of the lists dexbuild reads (a PCBoard listing, the Telnet & "
                      b"Dial-Up BBS Guide's CSV, a SyncTERM dialing directory, an FTN nodelist)",
                      p.stderr)
        secret = self.write("syncterm.lst", b"\x8c\x00\x12\xfe\x01\x02" * 100)
        p = self.build(secret)
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"this SyncTERM dialing directory is encrypted", p.stderr)
        self.assertEqual(os.listdir(self.node), [])


class FirstHour(Scratch):
    def test_the_first_line_names_the_database_directory(self):
        p = self.build(SAMPLE)
        self.assertEqual(p.stdout.split(b"\n")[0],
                         b"Database directory: " + os.path.realpath(self.node).encode())

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"),
                         "needs root to run dexbuild as another user")
    def test_a_directory_dexbuild_cannot_use_is_named_with_the_reason(self):
        with open(SAMPLE, "rb") as f:
            listing = self.write("pcb.lst", f.read())
        os.chmod(self.dir, 0o755)
        os.chmod(listing, 0o644)
        as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        for mode, message in ((0o555, b"cannot write in the database directory "),
                              (0o311, b"cannot read the database directory ")):
            os.chmod(self.node, mode)
            p = subprocess.run(as_nobody + [DEXBUILD, listing], cwd=self.node,
                               capture_output=True, timeout=60)
            self.assertEqual(p.returncode, 1, p.stdout)
            self.assertIn(message + os.path.realpath(self.node).encode() +
                          b": Permission denied; nothing was changed.", p.stderr)
            os.chmod(self.node, 0o755)
            self.assertEqual(os.listdir(self.node), [])

    def test_the_erase_note_only_for_a_listing_the_sysop_may_erase(self):
        note = b"still exists.  It is a large file."
        with open(SAMPLE, "rb") as f:
            listing = self.write("pcb.lst", f.read())
        p = self.build(listing)
        self.assertIn(listing.upper().encode() + b" " + note, p.stdout)
        self.assertIn(b"Erase it if you no longer have any use for it.", p.stdout)

        # The guide's pipe recipe: /dev/stdin is no file to erase, a pipe or a file behind it.
        with open(SAMPLE, "rb") as f:
            sample = f.read()
        p = self.build("/dev/stdin", input=sample)
        self.assertEqual(p.returncode, 0, p.stdout)
        self.assertNotIn(note, p.stdout)
        self.assertIn(b"DIALDEX conversion complete!", p.stdout)
        with open(SAMPLE, "rb") as f:
            p = self.build("/dev/stdin", stdin=f)
        self.assertEqual(p.returncode, 0, p.stdout)
        self.assertNotIn(note, p.stdout)

        # A FIFO.
        fifo = os.path.join(self.dir, "pcb.fifo")
        os.mkfifo(fifo)
        proc = subprocess.Popen([DEXBUILD, fifo], cwd=self.node, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        with open(fifo, "wb") as w, open(SAMPLE, "rb") as f:
            w.write(f.read())
        out, _ = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0)
        self.assertNotIn(note, out)

        # The sample listing of an installation, built by the installed dexbuild.
        stage = os.path.join(self.dir, "stage")
        result = subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr/local"],
                                env=dict(os.environ, DESTDIR=stage), capture_output=True,
                                timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        installed = os.path.join(stage, "usr", "local")
        p = subprocess.run([os.path.join(installed, "bin", "dexbuild"),
                            os.path.join(installed, "share", "doc", "dialdex", "pcboard.lst")],
                           cwd=self.node, capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stdout)
        self.assertNotIn(note, p.stdout)
        # Its copy in a folder of the sysop's own gets the note.
        copy = self.write("PCBOARD.LST", sample)
        p = subprocess.run([os.path.join(installed, "bin", "dexbuild"), copy], cwd=self.node,
                           capture_output=True, timeout=60)
        self.assertIn(copy.upper().encode() + b" " + note, p.stdout)


if __name__ == "__main__":
    for tool in (DEXBUILD, DEXGEN):
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing {tool}")
    unittest.main(verbosity=2)
