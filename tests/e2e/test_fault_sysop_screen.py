"""The quick part of the fault suite kept in every test run: the sysop's terminal closing,
stalling or non-blocking, and left tidy at the end (tests/fault/test_sysop_screen.py, without
its minute-long time-limit case; the whole suite: scripts/fault-suite.sh)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fault"))
import faultlib  # noqa: E402
import test_sysop_screen  # noqa: E402

if __name__ == "__main__":
    faultlib.run(test_sysop_screen.tests(quick=True))
