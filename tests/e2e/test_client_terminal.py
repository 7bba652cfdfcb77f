"""The sysop's terminal as a real terminal emulator shows it: the door (local session, and with a
caller on a pty line) and dexbuild inside tmux, read back with capture-pane. The PC's glyphs
arrive as their Unicode equivalents, the two status rows sit at the bottom in black on light grey,
the menus carry their colours, and the caller gets the PC's bytes, never the status rows."""
import os
import pty
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no byte-code files in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

SINGLE_RULE = "\u2500" * 79  # 79 x byte 196
DOUBLE_RULE = "\u2550" * 79  # 79 x byte 205
ARROWS = "[\u2191\u2193] = Time"  # bytes 24 and 25
SGR = re.compile(r"\x1b\[([0-9;]*)m")
CLOCK = re.compile(r"\d\d:\d\d")


class Tmux:
    """A private tmux server (its own -L socket) whose sessions are 80x25 terminals. A session's
    screen stays as its program left it after the program ends (a quiet shell keeps the terminal
    open and writes the exit status to a file), so the last screen and the status can be read."""

    _count = 0

    def __init__(self, tag):
        Tmux._count += 1
        self.socket = "dialdex-%s-%d-%d" % (tag, os.getpid(), Tmux._count)
        self._conf = tempfile.NamedTemporaryFile("w", prefix="dialdex-tmux-", suffix=".conf")
        self._conf.write("set -g status off\n")
        self._conf.flush()
        self._statuses = tempfile.mkdtemp(prefix="dialdex-tmux-")

    def run(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", self._conf.name] + list(args),
                              capture_output=True, text=True, timeout=10).stdout

    def start(self, name, argv, cwd, env=None, size=(80, 25)):
        """Runs argv in a new session `name` of `size` (columns, rows; 80x25 unless said), with
        `env` added to its environment."""
        settings = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in (env or {}).items())
        status = shlex.quote(os.path.join(self._statuses, name))
        command = ("stty -g >{s}.before; env {e} {a}; echo $? >{s}.new; stty -g >{s}.after; "
                   "mv {s}.new {s}; exec sleep 600").format(
                       s=status, e=settings, a=" ".join(shlex.quote(a) for a in argv))
        subprocess.run(["tmux", "-L", self.socket, "-f", self._conf.name, "new-session", "-d",
                        "-s", name, "-x", str(size[0]), "-y", str(size[1]), "-c", cwd, command],
                       check=True, timeout=10)

    def rows(self, name, escapes=False):
        """The rows of the session's screen (with -e: the SGR sequences of each row)."""
        text = self.run("capture-pane", "-p", "-t", name, *(["-e"] if escapes else []))
        return text.split("\n")[:-1]

    def keys(self, name, *keys):
        self.run("send-keys", "-t", name, *keys)

    def wait_for(self, name, text, timeout=10):
        """Waits until `text` is on the session's screen; returns the rows."""
        deadline = time.monotonic() + timeout
        while True:
            rows = self.rows(name)
            if any(text in row for row in rows):
                return rows
            if time.monotonic() > deadline:
                raise AssertionError("%r not on %s's screen:\n%s" % (text, name, "\n".join(rows)))
            time.sleep(0.05)

    def exit_status(self, name):
        """The exit status of the session's program, or None while it runs."""
        try:
            with open(os.path.join(self._statuses, name)) as f:
                return int(f.read())
        except FileNotFoundError:
            return None

    def wait_exit(self, name, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            status = self.exit_status(name)
            if status is not None:
                return status
            if time.monotonic() > deadline:
                raise AssertionError("%s did not end within %ss:\n%s" %
                                     (name, timeout, "\n".join(self.rows(name))))
            time.sleep(0.05)

    def modes_restored(self, name):
        """Whether the terminal's modes after the program (stty -g) are those before it."""
        with open(os.path.join(self._statuses, name + ".before")) as before:
            with open(os.path.join(self._statuses, name + ".after")) as after:
                return before.read() == after.read()

    def flag(self, name, flag):
        return self.run("display", "-p", "-t", name, "#{%s}" % flag).strip()

    def close(self):
        self.run("kill-server")
        # The server leaves its socket behind: remove it.
        directory = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"), "tmux-%d" % os.getuid())
        try:
            os.unlink(os.path.join(directory, self.socket))
        except OSError:
            pass
        self._conf.close()
        shutil.rmtree(self._statuses, ignore_errors=True)


def sgr_codes(row):
    """Every SGR parameter that tmux's -e capture puts in a row."""
    return {int(p) for params in SGR.findall(row) for p in (params or "0").split(";") if p}


def door_env():
    return {"SHELL": "/bin/sh", "TERM": "screen"}


def test_local_session_screen_status_rows_and_glyphs():
    node = harness.make_node(node=1, com="COM0:")  # DOOR.SYS port 0: a local logon
    tmux = Tmux("local")
    try:
        tmux.start("door", [harness.DOOR, node.config], node.path, door_env())
        rows = tmux.wait_for("door", "(Press any Key to Continue)", timeout=15)
        assert "Dialdex Door: A Database of PCBoards" in rows[0], rows
        assert re.fullmatch(r" 1 \(Local\) John Doe {48}\d\d:\d\d  \d\d:\d\d", rows[23]), rows[23]
        assert rows[24] == " 12/24/26  TO = 12    Level = 100    U = 0    D = 0      [End]=Keys"
        assert tmux.flag("door", "cursor_flag") == "1"

        coloured = tmux.rows("door", escapes=True)
        status = sgr_codes(coloured[23])
        assert {30, 47} <= status, coloured[23]  # black on light grey
        assert not sgr_codes(coloured[24]) & {0, 40, 37}, coloured[24]  # the same attribute

        tmux.keys("door", "Space")
        rows = tmux.wait_for("door", "Please Enter Your Choice:")
        assert "DIALDEX MAIN MENU" in rows[0], rows
        rules = [i for i, row in enumerate(rows) if row == SINGLE_RULE]
        assert len(rules) == 2 and rules[1] < 23, rows
        coloured = tmux.rows("door", escapes=True)
        colours = set()
        for row in coloured[:23]:
            colours |= {c for c in sgr_codes(row) if 30 <= c <= 37 or 90 <= c <= 97}
        assert len(colours) >= 4, coloured  # title, count, items and prompt in their colours
        assert "\u2500" in coloured[rules[0]] and sgr_codes(coloured[rules[0]]), coloured

        tmux.keys("door", "End")  # the key legend, its arrows CP437 bytes 24 and 25
        rows = tmux.wait_for("door", ARROWS)
        assert rows[23] == ("            [F5] = Dos Shell        [F8] = Twit            "
                            "[F10] = Chat"), rows[23]
        assert rows[24] == "          [Home] = User Info      [CF10] = Answer Page      " + ARROWS
        assert "DIALDEX MAIN MENU" in rows[0]  # the door's window is left as it was
        tmux.keys("door", "PageDown")
        rows = tmux.wait_for("door", "Pwrd : ************")
        assert rows[23] == (" " + "Springfield, IL".ljust(29) +
                            "   Home : 217-555-1212   Bus : 217-555-1213"), rows[23]
        assert rows[24] == " Pwrd : " + "*" * 12 + "     Subscription : 12/31/99       Page : 23"
        assert "SECRET" not in "".join(rows)
        tmux.keys("door", "Home")
        tmux.wait_for("door", "[End]=Keys")

        tmux.keys("door", "0")
        assert tmux.wait_exit("door") == 0
        rows = tmux.rows("door")
        assert any(row == "Returning to Test Board." for row in rows), rows
        assert tmux.flag("door", "cursor_flag") == "1"  # the terminal is given back whole
        assert tmux.modes_restored("door")
        assert not node.exists("NODE_USE.1")
    finally:
        tmux.close()
        node.remove()


def test_caller_gets_the_pc_bytes_the_sysop_sees_the_glyphs():
    node = harness.make_node(node=2)
    master, slave = pty.openpty()
    reader = harness._Reader(master)
    reader.start()
    tmux = Tmux("caller")
    try:
        env = dict(door_env(), DIALDEX_COM1=os.ttyname(slave))
        tmux.start("door", [harness.DOOR, node.config], node.path, env)
        tmux.wait_for("door", "(Press any Key to Continue)", timeout=15)
        os.write(master, b" ")  # the caller answers
        rows = tmux.wait_for("door", "Please Enter Your Choice:")
        assert rows[23].startswith(" 2 (38400) John Doe"), rows[23]
        assert sum(row == SINGLE_RULE for row in rows) == 2, rows
        tmux.keys("door", "End")
        tmux.wait_for("door", ARROWS)

        deadline = time.monotonic() + 5
        while b"Please Enter Your Choice: " not in reader.data and time.monotonic() < deadline:
            time.sleep(0.05)
        received = bytes(reader.data)
        assert received.count(b"\xc4" * 79) == 2, received  # the rules as code page 437
        assert "\u2500".encode() not in received
        for local_only in (b"[End]=Keys", b"John Doe", b"Dos Shell", b"\x18\x19"):
            assert local_only not in received, local_only

        os.write(master, b"0")
        assert tmux.wait_exit("door") == 0
        assert tmux.modes_restored("door")
    finally:
        tmux.close()
        reader.closed = True
        os.close(master)
        os.close(slave)
        node.remove()


def glyph_record(path):
    """A board whose name holds a byte of code page 437 above 127 (one of 251-254, the bytes the
    sort lines use as separators, when there is one), and a search variable that finds that
    board alone (the door's rule: phone, name and hours, a-z upper-cased)."""
    with open(os.path.join(path, "dialdex.rnd"), "rb") as f:
        data = f.read()
    records = [data[i:i + 153] for i in range(0, len(data) - 152, 153)]
    texts = [bytes(c - 32 if 97 <= c <= 122 else c for c in r[:136]) for r in records]
    for record in sorted(records, key=lambda r: not any(251 <= c <= 254 for c in r[14:74])):
        name = record[14:74].rstrip()
        if not any(c > 127 for c in name):
            continue
        for word in re.findall(rb"[A-Za-z]{4,}", name):
            word = word.upper()[:10]
            if sum(word in text for text in texts) == 1:
                return name, word
    raise AssertionError("the sample database holds no board name in code page 437")


def test_board_names_in_code_page_437_reach_both_screens():
    node = harness.make_node(node=2)
    name, word = glyph_record(node.path)
    master, slave = pty.openpty()
    reader = harness._Reader(master)
    reader.start()
    tmux = Tmux("glyphs")
    try:
        env = dict(door_env(), DIALDEX_COM1=os.ttyname(slave))
        tmux.start("door", [harness.DOOR, node.config], node.path, env)
        tmux.wait_for("door", "(Press any Key to Continue)", timeout=15)
        for keys, shown in ((" ", "Please Enter Your Choice:"),
                            ("2", "Please Select a Search Option:"),
                            ("4", "(Press any Key to Continue)"),
                            (" ", "Global Search Variable 1:"),
                            (word.decode() + "\r\r", "(1 of 1)")):
            os.write(master, keys.encode())
            rows = tmux.wait_for("door", shown)
        shown = "BBS/Sysop Name: " + name.decode("cp437")
        assert any(row.startswith(shown) for row in rows), (shown, rows)
        deadline = time.monotonic() + 5
        while b"(1 of 1)" not in reader.data and time.monotonic() < deadline:
            time.sleep(0.05)
        assert b"BBS/Sysop Name: " in reader.data
        assert name in bytes(reader.data), name  # the caller gets the board's own bytes
        os.write(master, b"Q")
        tmux.wait_for("door", "Please Select a Search Option:")
        os.write(master, b"00")
        assert tmux.wait_exit("door") == 0
    finally:
        tmux.close()
        reader.closed = True
        os.close(master)
        os.close(slave)
        node.remove()


def main_menu_rows(size):
    node = harness.make_node(node=1, com="COM0:")
    tmux = Tmux("size")
    try:
        tmux.start("door", [harness.DOOR, node.config], node.path, door_env(), size=size)
        tmux.wait_for("door", "(Press any Key to Continue)", timeout=15)
        tmux.keys("door", "Space")
        tmux.wait_for("door", "Please Enter Your Choice:")
        time.sleep(0.2)
        rows = tmux.rows("door")
        tmux.keys("door", "0")
        assert tmux.wait_exit("door") == 0
        return [CLOCK.sub("HH:MM", row) for row in rows]
    finally:
        tmux.close()
        node.remove()


def test_a_terminal_of_24_rows_keeps_both_status_rows():
    # 80x24 is the size most terminals open with; the local screen has 25 rows. Whatever the
    # door gives up to fit, the sysop keeps both status rows, at the bottom, and the rows above
    # them are rows of the door's window, not a mix of two.
    full = main_menu_rows((80, 25))
    assert len(full) == 25 and "[End]=Keys" in full[24], full
    short = main_menu_rows((80, 24))
    assert len(short) == 24, short
    assert short[22:] == full[23:], "\n".join(short)
    window = full[:23]
    assert all(row in window for row in short[:22]), "\n".join(short)
    assert "Please Enter Your Choice:" in "\n".join(short[:22])


def test_a_terminal_narrower_than_80_columns_cuts_each_row_at_its_edge():
    # A split pane or a small window: rows longer than the terminal must not wrap into the row
    # below (that mixes two rows and leaves old text standing); each row is cut at the edge.
    full = main_menu_rows((80, 25))
    narrow = main_menu_rows((64, 25))
    assert len(narrow) == 25, narrow
    assert narrow == [row[:64].rstrip() for row in full], "\n".join(narrow)


def test_a_resized_terminal_is_drawn_again_at_its_new_size():
    node = harness.make_node(node=1, com="COM0:")
    tmux = Tmux("resize")
    try:
        tmux.start("door", [harness.DOOR, node.config], node.path, door_env())
        tmux.wait_for("door", "(Press any Key to Continue)", timeout=15)
        tmux.keys("door", "Space")
        tmux.wait_for("door", "Please Enter Your Choice:")
        time.sleep(0.2)
        full = [CLOCK.sub("HH:MM", row) for row in tmux.rows("door")]
        for columns, lines in ((64, 24), (80, 25)):
            tmux.run("resize-window", "-t", "door", "-x", str(columns), "-y", str(lines))
            cut = [row[:columns].rstrip() for row in full[25 - lines:]]
            deadline = time.monotonic() + 5
            while True:
                rows = [CLOCK.sub("HH:MM", row) for row in tmux.rows("door")]
                if rows == cut or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
            assert rows == cut, (columns, lines, "\n".join(rows))
        tmux.keys("door", "0")
        assert tmux.wait_exit("door") == 0
    finally:
        tmux.close()
        node.remove()


def test_dexbuild_banner_and_work_area_on_a_terminal():
    work = tempfile.mkdtemp(prefix="dialdex-build-")
    tmux = Tmux("build")
    try:
        tmux.start("build", [harness.DEXBUILD, harness.SAMPLE_LISTING], work, {"TERM": "screen"})
        assert tmux.wait_exit("build", timeout=60) == 0
        rows = tmux.rows("build")
        assert rows[0].strip() == "Dex Build: a DIALDEX Utility", rows
        assert rows[1].strip() == "Version  1.4" and rows[2].strip() == "February 16, 1990"
        assert rows[11] == DOUBLE_RULE, rows  # row 12 counted from 1
        assert rows[23] == DOUBLE_RULE, rows  # row 24
        work_area = "\n".join(rows[13:23])
        assert "DIALDEX conversion complete!" in work_area, rows
        assert not any("\ufffd" in row for row in rows), rows
        coloured = tmux.rows("build", escapes=True)
        assert "\u2550" * 79 in coloured[11]
        assert tmux.flag("build", "cursor_flag") == "1"  # hidden while it works, shown again
        assert os.path.exists(os.path.join(work, "dialdex.rnd"))
    finally:
        tmux.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if shutil.which("tmux") is None:
        print("skip: tmux is not installed (scripts/install-deps.sh installs it)")
        sys.exit(0)
    harness.run_tests([
        test_local_session_screen_status_rows_and_glyphs,
        test_caller_gets_the_pc_bytes_the_sysop_sees_the_glyphs,
        test_board_names_in_code_page_437_reach_both_screens,
        test_a_terminal_of_24_rows_keeps_both_status_rows,
        test_a_terminal_narrower_than_80_columns_cuts_each_row_at_its_edge,
        test_a_resized_terminal_is_drawn_again_at_its_new_size,
        test_dexbuild_banner_and_work_area_on_a_terminal,
    ])
