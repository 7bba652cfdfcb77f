"""The quick part of the fault suite kept in every test run: the flag protocol between the door
and dexbuild when either is held up at its flag, a second dexbuild while one runs, and
dexbuild --clear-stale in a loop against doors starting, with 5 doors a node instead of 25
(tests/fault/test_flags.py; the whole suite: scripts/fault-suite.sh)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fault"))
import faultlib  # noqa: E402
import test_flags  # noqa: E402

if __name__ == "__main__":
    test_flags.DOORS_PER_NODE = 5
    faultlib.run(test_flags.tests())
