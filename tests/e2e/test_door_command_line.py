"""The dialdex command line: --help, -h, and no argument at all."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


def test_help_prints_usage_and_exits_0():
    for flag in ("--help", "-h"):
        result = subprocess.run([harness.DOOR, flag], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=10)
        assert result.returncode == 0, result
        assert result.stdout.startswith(b"usage: dialdex CONFIG\n"), result.stdout
        for setting in (b"DIALDEX_COM1", b"DIALDEX_LINE", b"DIALDEX_TELNET", b"DIALDEX_CHARSET"):
            assert setting in result.stdout, (setting, result.stdout)
        assert result.stderr == b""


def test_no_argument_reports_the_unreadable_configuration():
    node = harness.make_node(node=8)
    door = harness.start_door(node, line="device", args=[])
    try:
        status = door.wait(timeout=20)
        err = door.stderr_text()
        assert status != 0
        assert "Could Not Read" in err, err
        assert "usage: dialdex CONFIG" in err, err
        assert door.received == b""  # the caller's line is never opened
        assert not node.exists("NODE_USE.8")
    finally:
        door.close()
        node.remove()


if __name__ == "__main__":
    harness.run_tests([test_help_prints_usage_and_exits_0,
                       test_no_argument_reports_the_unreadable_configuration])
