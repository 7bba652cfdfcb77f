"""The quick part of the fault suite kept in every test run: SIGTERM and SIGHUP to the door at
each kind of point (tests/fault/test_signals.py; the whole suite: scripts/fault-suite.sh)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fault"))
import faultlib  # noqa: E402
import test_signals  # noqa: E402

if __name__ == "__main__":
    faultlib.run(test_signals.tests())
