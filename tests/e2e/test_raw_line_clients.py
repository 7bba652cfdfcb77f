"""Callers on a raw socket line whose clients stay in line mode and end each line with a bare LF:
PuTTY's `plink -raw` and netcat, each in a tmux pane, reaching the door through a small front end
that hands it the connection as fd:N (tests/e2e/test_telnet_callers.py has the front end and the
pane). Such a client sends nothing until Enter, then the whole line: a menu's key comes as the
key and an LF, an area code as three digits and an LF. The caller goes through the menus and
types an area code at the area-code prompt, and the search runs.

A loopback peer gets no telnet by default; netcat also calls once with DIALDEX_TELNET=on, as a
raw client from another host meets the default: its Enter is the same.
"""
import os
import re
import shutil
import sys

sys.dont_write_bytecode = True  # no byte-code files in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from test_telnet_callers import FrontEnd, Pane  # noqa: E402

PAUSE = r"\(Press any Key to Continue\)"
MENU_PROMPT = "Please Enter Your Choice:"
SEARCH_PROMPT = "Please Select a Search Option:"
AREA_PROMPT = "Please Enter an Area Code:"


def area_code_search(client, env, stderr_line):
    node = harness.make_node()  # the sample listing: one board in area code 212
    front = FrontEnd(node, "127.0.0.1", env)
    pane = Pane(node.path, client(front.port))
    try:
        pane.wait_for(PAUSE, timeout=20)
        pane.keys("Enter")  # an empty line: LF alone
        pane.wait_for(MENU_PROMPT)
        pane.keys("2", "Enter")  # the menu's key and the LF of its line
        pane.wait_for(SEARCH_PROMPT)
        pane.keys("1", "Enter")
        pane.wait_for(AREA_PROMPT)
        pane.keys("212", "Enter")
        pane.wait_for(r"\[There are 1 \(212\) PCBoards\]")
        for prompt in ("Press Your Choice for", SEARCH_PROMPT, MENU_PROMPT):
            pane.wait_for(prompt)
            pane.keys("0", "Enter")
        status, stderr = front.wait()
        assert status == 0, stderr
        assert stderr_line in stderr, stderr
        # The LF of each menu key's line was no Enter at the prompt after it.
        assert "AREA CODE MUST BE THREE DIGITS LONG" not in pane.text(), pane.text()
    finally:
        pane.close()
        front.close()
        node.remove()


def plink(port):
    return ["plink", "-raw", "127.0.0.1", "-P", str(port)]


def netcat(port):
    return ["nc", "127.0.0.1", str(port)]


LOOPBACK = "telnet off: the peer 127.0.0.1 is a loopback address"


def test_plink_raw_types_an_area_code():
    if not shutil.which("plink"):
        print("skip: plink (putty-tools) is not installed")
        return
    area_code_search(plink, {}, LOOPBACK)


def test_netcat_types_an_area_code():
    if not shutil.which("nc"):
        print("skip: nc (netcat-openbsd) is not installed")
        return
    area_code_search(netcat, {}, LOOPBACK)


def test_netcat_with_telnet_on_types_an_area_code():
    if not shutil.which("nc"):
        print("skip: nc (netcat-openbsd) is not installed")
        return
    area_code_search(netcat, {"DIALDEX_TELNET": "on"}, "telnet on: DIALDEX_TELNET=on")


if __name__ == "__main__":
    if not harness.tmux_available():
        print("skip: tmux is not installed")
        sys.exit(0)
    harness.run_tests([
        test_plink_raw_types_an_area_code,
        test_netcat_types_an_area_code,
        test_netcat_with_telnet_on_types_an_area_code,
    ])
