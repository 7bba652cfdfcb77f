"""The quick part of the fault suite kept in every test run: dexbuild stopped while its listing
stalls, and endless listings refused (tests/fault/test_listing.py; the whole suite:
scripts/fault-suite.sh)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fault"))
import faultlib  # noqa: E402
import test_listing  # noqa: E402

if __name__ == "__main__":
    faultlib.run(test_listing.tests())
