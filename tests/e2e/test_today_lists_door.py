"""Today's lists through the door, as a caller sees them: a database built from the guide's CSV,
a SyncTERM directory and an FTN nodelist together, and a caller with the real telnet client in a
tmux pane who finds a board by its host name, reads its address under its record, and chooses
the boards on the internet from the primary search menu. The lists are small ones of the test's
own, written from the formats' descriptions."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no byte-code files in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import test_telnet_callers as telnet  # noqa: E402

CSV = ("bbsName, bbsSysop, newLogin, TelnetAddress, bbsPort, sshPort, WebAddress, location, "
       "Modem, software\n"
       "Acid Rain, Zed, NEW, bbs.acid.org , , 2222, , \"Helsinki, , Finland\", , Enigma 1/2\n"
       "Desert Dial, Bob, , desert.example.com, 2323, , , \"Palm Springs, CA\", "
       "760-330-2600, AmiExpress\n").encode("utf-8")

SYNCTERM = ("; a SyncTERM dialing directory\r\n"
            "[Blue Note]\r\n"
            "\tAddress        =blue.example.net\r\n"
            "\tConnectionType =Telnet\r\n"
            "\tPort           =2300\r\n"
            "[Acid Rain (SSH)]\r\n"
            "\tAddress=bbs.acid.org\r\n"
            "\tConnectionType=SSH\r\n"
            "\tPort=2222\r\n").encode("ascii")


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def nodelist():
    rest = ("Zone,1,North_America,Canada_and_USA,Joe_Zone,1-204-555-0100,9600,CM,V32B,V42B\r\n"
            ",1,Fido_Telnet,Helsinki,Bob,-Unpublished-,300,CM,ITN:fido.example.org\r\n"
            ).encode("ascii")
    return (b";A FidoNet Nodelist for Friday, January 3, 2025 -- Day number 003 : %d\r\n"
            % crc16(rest) + rest + b"\x1a")


def node_with_todays_lists():
    node = harness.make_node(node=1, database=False)
    lists = tempfile.mkdtemp(prefix="dialdex-lists-")
    paths = []
    for name, data in (("bbslist.csv", CSV), ("syncterm.lst", SYNCTERM),
                       ("nodelist.003", nodelist())):
        paths.append(os.path.join(lists, name))
        with open(paths[-1], "wb") as f:
            f.write(data)
    build = subprocess.run([harness.DEXBUILD] + paths, cwd=node.path, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=60)
    shutil.rmtree(lists, ignore_errors=True)
    assert build.returncode == 0, build.stdout + build.stderr
    assert node.exists("dialdex.svc")
    return node


def test_a_caller_finds_a_board_by_its_host_and_the_internet_boards():
    node = node_with_todays_lists()
    front = telnet.FrontEnd(node, "127.0.0.1", {"DIALDEX_TELNET": "on"})
    pane = telnet.Pane(node.path, [telnet.TELNET, "127.0.0.1", str(front.port)])
    try:
        pane.wait_for(r"\(Press any Key to Continue\)", timeout=15)
        pane.keys("Space")
        pane.wait_for(r"\((\d+) PCBoards are currently in the database\)")  # the survey's text
        pane.keys("2")
        menu = pane.wait_for(r"5 - Boards on the Internet")
        assert menu

        # The global search over the host names: "acid.org" finds the board on that host.
        pane.keys("4")
        pane.wait_for(r"\(Press any Key to Continue\)")
        pane.keys("Space")
        pane.wait_for(r"Global Search Variable 1:")
        pane.keys("acid.org", "Enter")
        pane.wait_for(r"Global Search Variable 2:")
        pane.keys("Enter")
        pane.wait_for(r"Direction: FORWARD\s+\(1 of 1\)", timeout=15)
        text = pane.text()
        assert "BBS/Sysop Name: Acid Rain - Zed" in text, text
        assert "Internet: telnet bbs.acid.org 23, ssh bbs.acid.org 2222" in text, text
        pane.keys("q")
        pane.wait_for(r"Please Select a Search Option:")

        # The boards on the internet, in the database's order: the four with an address.
        pane.keys("5")
        pane.wait_for(r"Direction: FORWARD\s+\(1 of 4\)", timeout=15)
        seen = []
        for position in range(1, 5):
            pane.wait_for(r"\(%d of 4\)" % position)
            # The record just shown: the last address line above its status line.
            seen.append(re.findall(r"Internet: \S+ (\S+) \d+", pane.text())[-1])
            if position < 4:
                pane.keys("Space")
        assert sorted(seen) == sorted(["bbs.acid.org", "desert.example.com", "blue.example.net",
                                       "fido.example.org"]), seen
        pane.keys("q")
        pane.wait_for(r"Please Select a Search Option:")
        pane.keys("0")
        pane.wait_for(r"Please Enter Your Choice:")
        pane.keys("0")
        status, stderr = front.wait()
        assert status == 0, stderr
        assert "dialdex.svc" not in stderr, stderr  # the side file belongs to its database
    finally:
        pane.close()
        front.close()
        node.remove()


if __name__ == "__main__":
    if not shutil.which("tmux") or not shutil.which(telnet.TELNET):
        print("skip: the telnet client or tmux is not installed")
        sys.exit(0)
    harness.run_tests([test_a_caller_finds_a_board_by_its_host_and_the_internet_boards])
