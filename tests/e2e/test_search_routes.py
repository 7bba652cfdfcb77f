"""A caller's searches through the built dialdex on the sample database built by dexbuild:
area code (all boards, a modem class, search variables), the 9600-baud and 2400 MNP menus and
the global search. The counts the door shows and browses are checked against the files."""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

PAUSE = b"(Press any Key to Continue)"
MAIN = b"Please Enter Your Choice: "
PRIMARY = b"Please Select a Search Option: "


def records_of(node):
    with open(node.file("dialdex.rnd"), "rb") as f:
        data = f.read()
    return [data[i:i + 153] for i in range(0, len(data) - 152, 153)]


def index_of(node, name):
    with open(node.file(name), "rb") as f:
        data = f.read()
    return [struct.unpack("<h", data[i:i + 2])[0] for i in range(0, len(data) - 1, 2)]


def area_entries(node):
    with open(node.file("areacode.idx"), "rb") as f:
        data = f.read()
    return [(struct.unpack("<h", data[i:i + 2])[0], data[i + 2:i + 5])
            for i in range(0, len(data) - 4, 5)]


def upper(text):
    return bytes(c - 32 if 97 <= c <= 122 else c for c in text)


def matches(record, variables):
    """The door's matching rule: phone + name + hours with their padding, a-z upper-cased."""
    text = upper(record[:136])
    return any(v in text for v in variables)


def browsed(door, count):
    """The browser shows the first of `count` boards; the caller quits it."""
    shown = door.expect(b"Direction: FORWARD   (1 of %d)\r\n" % count, timeout=20)
    door.send(b"Q")
    return shown


def test_every_search_route():
    node = harness.make_node(node=2)
    records = records_of(node)
    entries = area_entries(node)
    assert len(records) > 20 and len(entries) > 2, "the sample database is too small"
    door = harness.start_door(node, line="fd")
    try:
        door.expect(PAUSE, timeout=15)
        door.send(b" ")
        door.expect(MAIN, timeout=15)
        door.send(b"2")
        door.expect(PRIMARY, timeout=10)

        # Area code: the first code whose run holds several boards.
        k = next(i for i in range(len(entries) - 1) if entries[i + 1][0] - entries[i][0] > 1)
        first, code = entries[k]
        last = entries[k + 1][0] - 1
        n = last - first + 1
        door.send(b"1" + code + b"\r")
        door.expect(b"[There are %d (%s) PCBoards]" % (n, code), timeout=10)
        menu = b"Press Your Choice for (%s) Search: " % code
        door.expect(menu, timeout=10)
        door.send(b"1")
        shown = browsed(door, n)
        assert records[first - 1][:14] in shown
        door.expect(menu, timeout=10)
        fast = [r for r in range(first, last + 1) if b"96" in records[r - 1][136:]]
        door.send(b"2")
        if fast:
            shown = browsed(door, len(fast))
            assert records[fast[0] - 1][:14] in shown
        else:
            door.expect(b"Sorry, but your search has no matches.", timeout=10)
            door.send(b" ")
        door.expect(menu, timeout=10)
        word = next(w for w in upper(records[first - 1][14:74]).split()
                    if len(w) >= 3 and w.isalpha() and w.isascii())[:10]
        hits = [r for r in range(first, last + 1) if matches(records[r - 1], [word])]
        door.send(b"G")
        door.expect(b"Global Search Variable 1: ", timeout=10)
        door.send(word + b"\r\r")
        browsed(door, len(hits))
        door.expect(menu, timeout=10)
        door.send(b"0")
        door.expect(PRIMARY, timeout=10)

        # The 9600-baud menu: the title's count and each class straight from its index.
        nine = index_of(node, "9600.idx")
        door.send(b"2")
        door.expect(b"(There are %d 9600 Baud PCBoards)" % len(nine), timeout=10)
        for key, name in ((b"1", "9600.idx"), (b"2", "usr.idx"), (b"7", "v32.idx")):
            door.expect(b"Press Your Choice for 9600 Baud Board Search", timeout=10)
            boards = index_of(node, name)
            door.send(key)
            if boards:
                shown = browsed(door, len(boards))
                assert records[boards[0] - 1][:14] in shown
            else:
                door.expect(b"Sorry, but your search has no matches.", timeout=10)
                door.send(b" ")
        door.expect(b"Press Your Choice for 9600 Baud Board Search", timeout=10)
        door.send(b"\x1b")
        door.expect(PRIMARY, timeout=10)

        # The 2400 MNP menu.
        mnp = index_of(node, "2400mnp.idx")
        door.send(b"3")
        door.expect(b"(There are %d reported 2400MNP PCBoards)" % len(mnp), timeout=10)
        door.expect(b"Press Your Choice for 2400 MNP Boards", timeout=10)
        door.send(b"1")
        browsed(door, len(mnp))
        door.expect(b"Press Your Choice for 2400 MNP Boards", timeout=10)
        door.send(b"0")
        door.expect(PRIMARY, timeout=10)

        # The global search: caution screen, progress, the matches of the whole database.
        hits = [r for r in range(1, len(records) + 1) if matches(records[r - 1], [word])]
        door.send(b"4")
        door.expect(b"CAUTION:  You have selected a  global search", timeout=10)
        door.expect(PAUSE, timeout=10)
        door.send(b" ")
        door.expect(b"Global Search Variable 1: ", timeout=10)
        door.send(word.lower() + b"\r\r")
        door.expect(b"Building Index ", timeout=10)
        shown = browsed(door, len(hits))
        assert records[hits[0] - 1][:14] in shown
        door.expect(PRIMARY, timeout=10)
        door.send(b"0")
        door.expect(MAIN, timeout=10)
        door.send(b"0")
        assert door.wait(timeout=15) == 0
        assert not node.exists("NODE_USE.2")
    finally:
        door.close()
        node.remove()


if __name__ == "__main__":
    test_every_search_route()
    print("ok")
