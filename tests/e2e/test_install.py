"""cmake --install puts the programs, the man pages and, beside the sysop's guide, dexbuild.md
and the sample listing in place; the installed dexbuild builds a database from the installed
listing (the guide's first try of the door)."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no byte-code files in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


def test_install_puts_the_guide_its_companions_and_the_programs_in_place():
    stage = tempfile.mkdtemp(prefix="dialdex-stage-")
    try:
        env = dict(os.environ, DESTDIR=stage)
        result = subprocess.run(["cmake", "--install", harness.BUILD_DIR, "--prefix", "/usr/local"],
                                env=env, capture_output=True, timeout=120)
        assert result.returncode == 0, result.stderr
        root = os.path.join(stage, "usr", "local")
        docs = os.path.join(root, "share", "doc", "dialdex")
        for name, source in (("sysop-guide.md", "docs/sysop-guide.md"),
                             ("dexbuild.md", "docs/dexbuild.md"),
                             ("pcboard.lst", "sample/pcboard.lst")):
            with open(os.path.join(docs, name), "rb") as a, \
                    open(os.path.join(harness.SOURCE_DIR, source), "rb") as b:
                assert a.read() == b.read(), name
        for page in ("dialdex.1", "dexbuild.1"):
            assert os.path.exists(os.path.join(root, "share", "man", "man1", page)), page
        node = os.path.join(stage, "node")
        os.makedirs(node)
        build = subprocess.run([os.path.join(root, "bin", "dexbuild"),
                                os.path.join(docs, "pcboard.lst")], cwd=node,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        assert build.returncode == 0, build.stdout
        assert os.path.getsize(os.path.join(node, "dialdex.rnd")) > 0
        assert os.access(os.path.join(root, "bin", "dialdex"), os.X_OK)
    finally:
        shutil.rmtree(stage, ignore_errors=True)


if __name__ == "__main__":
    harness.run_tests([test_install_puts_the_guide_its_companions_and_the_programs_in_place])
