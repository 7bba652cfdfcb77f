"""cmake --install puts the programs, the man pages and, beside the sysop's guide, dexbuild.md
and the sample listing in place; the installed dexbuild builds a database from the installed
listing (the guide's first try of the door); the guide's nightly rebuild, as its crontab lines
give it, builds under cron's PATH."""
import re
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


def guide():
    with open(os.path.join(harness.SOURCE_DIR, "docs", "sysop-guide.md")) as f:
        return f.read()


def cron(command):
    """The command as cron runs it: sh -c with cron's environment, PATH only /usr/bin:/bin."""
    return subprocess.run(["env", "-i", "PATH=/usr/bin:/bin", "HOME=/", "SHELL=/bin/sh", "sh", "-c",
                           command], capture_output=True, timeout=180)


def test_the_guides_crontab_lines_build_under_crons_path():
    """The guide's crontab lines name dexbuild by its installed path, since cron's PATH has no
    /usr/local/bin: each builds the database under exactly that PATH, where a bare `dexbuild`
    writes "dexbuild: not found" into the log and builds nothing."""
    work = tempfile.mkdtemp(prefix="dialdex-cron-")
    try:
        prefix = os.path.join(work, "prefix")
        result = subprocess.run(["cmake", "--install", harness.BUILD_DIR, "--prefix", prefix],
                                capture_output=True, timeout=120)
        assert result.returncode == 0, result.stderr
        node = os.path.join(work, "dialdex")
        lists = os.path.join(work, "lists")
        ftn = os.path.join(work, "ftn")
        for d in (node, lists, ftn):
            os.makedirs(d)
        shutil.copy(os.path.join(prefix, "share", "doc", "dialdex", "pcboard.lst"),
                    os.path.join(lists, "PCBLIST.TXT"))

        def ours(text):  # the guide's paths on this machine
            return (text.replace("/usr/local/bin", os.path.join(prefix, "bin"))
                    .replace("/srv/bbs/dialdex", node).replace("/srv/bbs/lists", lists)
                    .replace("/srv/ftn", ftn))

        # The line for a PCBoard listing alone.
        line = re.search(r"For a PCBoard listing alone the line is\s+`30 4 \* \* \* ([^`]+)`",
                         guide()).group(1)
        done = cron(ours(line))
        assert done.returncode == 0, done
        with open(os.path.join(node, "dexbuild.log"), errors="replace") as f:
            log = f.read()
        assert "not found" not in log, log
        assert os.path.getsize(os.path.join(node, "dialdex.rnd")) > 0, log

        # The nightly script from all three lists, run by its crontab line.
        script = re.search(r"```sh\n(#!/bin/sh\n# /srv/bbs/dialdex/rebuild\.sh.*?)```", guide(),
                           re.S).group(1)
        with open(os.path.join(node, "rebuild.sh"), "w") as f:
            f.write(ours(script))
        os.chmod(os.path.join(node, "rebuild.sh"), 0o755)
        with open(os.path.join(lists, "bbslist.csv"), "w") as f:
            f.write("bbsName, bbsSysop, newLogin, TelnetAddress, bbsPort, sshPort, WebAddress, "
                    "location, Modem, software\nCron Board, Ann, , cron.example.net, , , , "
                    "\"Here, XX\", , Mystic\n")
        with open(os.path.join(lists, "syncterm.lst"), "w") as f:
            f.write("[Blue Note]\n\tAddress=blue.example.net\n\tConnectionType=Telnet\n")
        rest = b",1,Fido_Board,Helsinki,Bob,-Unpublished-,300,CM,ITN:fido.example.org\r\n"
        crc = 0
        for byte in rest:
            crc ^= byte << 8
            for _ in range(8):
                crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
        with open(os.path.join(ftn, "NODELIST.003"), "wb") as f:
            f.write(b";A FidoNet Nodelist for Friday, January 3, 2025 -- Day number 003 : %d\r\n"
                    % crc + rest + b"\x1a")
        crontab = re.search(r"```\n(30 4 \* \* \* /srv/bbs/dialdex/rebuild\.sh)\n```", guide())
        assert crontab, "the guide has no crontab line for the script"
        done = cron(ours(crontab.group(1)[len("30 4 * * * "):]))
        assert done.returncode == 0, done
        with open(os.path.join(node, "dexbuild.log"), errors="replace") as f:
            log = f.read()
        assert "not found" not in log, log
        assert os.path.exists(os.path.join(node, "dialdex.svc")), log  # today's lists were read

        # What the line without the installed path did under cron.
        bare = cron("cd %s && dexbuild --clear-stale %s >> bare.log 2>&1" %
                    (node, os.path.join(lists, "PCBLIST.TXT")))
        assert bare.returncode != 0
        with open(os.path.join(node, "bare.log"), errors="replace") as f:
            assert "dexbuild: not found" in f.read()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    harness.run_tests([test_install_puts_the_guide_its_companions_and_the_programs_in_place,
                       test_the_guides_crontab_lines_build_under_crons_path])
