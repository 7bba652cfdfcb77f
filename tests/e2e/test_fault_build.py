"""The quick part of the fault suite kept in every test run: a full disk during a build (a
small tmpfs when run as root, a failing write layer always) and a short run of SIGKILLs at
random points of a build (tests/fault/; the whole suite: scripts/fault-suite.sh)."""
import os
import sys

os.environ.setdefault("DEX_FAULT_KILLS", "15")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fault"))
import faultlib  # noqa: E402
import test_full_disk  # noqa: E402
import test_kill  # noqa: E402

if __name__ == "__main__":
    faultlib.run(test_full_disk.tests() + test_kill.tests())
