"""The quick part of the fault suite kept in every test run: FIFOs, devices and huge sparse
files where the door's files belong, byte-order marks, oversized and out-of-range indexes
(tests/fault/test_door_files.py; the whole suite: scripts/fault-suite.sh)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fault"))
import faultlib  # noqa: E402
import test_door_files  # noqa: E402

if __name__ == "__main__":
    faultlib.run(test_door_files.tests())
