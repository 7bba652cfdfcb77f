#!/usr/bin/env bash
# Every benchmark of the project in one go, then one table of the figures against their baselines:
#
#   bench/all.sh BUILD_DIR [--idle-seconds S] [--runs R] [--boards N]
#
# 1. idle CPU of a waiting door drawing on a sysop's terminal, at a pause, at the main menu and
#    at a line input (bench/idle_cpu.sh BUILD_DIR S; default 60 s a prompt): percent of one core,
#    goal below 0.001% each;
# 2. the build (bench/build_bench.sh BUILD_DIR R; default 7 runs): dexbuild's wall time against
#    `LC_ALL=C sort -s` of the same lines on their 14-byte key at 1,000, 8,000 and 32,767
#    boards, goals 1.5x, 1.3x and 1.2x at most; its peak memory at 32,767, goal under 10 MB;
#    a build of each of today's lists (32,767 boards of the guide's CSV, a SyncTERM directory,
#    a nodelist) against the PCBoard listing's, goal 1.5x at most, its memory under 16 MB. The
#    goals are judged on the quiet runs (the work directory's file system synced before each
#    timed run, as on a node); the busy runs (the benchmark's own lists still waiting to be
#    written) are shown beside them;
# 3. the door (bench/door_bench.sh BUILD_DIR --runs R --boards N; default 5 runs, 32,767
#    boards): the global scan with a sysop's terminal against `grep -ci` of the database, goal
#    0.25x at most; non-stop output against `cat` of the same bytes to the same kind of line:
#    on a pty without and with a sysop's terminal, goal at least 1.0x each, over TCP with telnet
#    and UTF-8, goal 0.3x, over stdio pipes in CP437 and UTF-8, goals 0.8x and 0.6x; a key to
#    the end of non-stop output, goal a median of 5 ms at most on the pty with a sysop's
#    terminal and of 2 ms over TCP (beside the same door with TCP_NODELAY set from outside);
#    the start-up, from the exec to the first byte on the line, against bench/dexstartfloor (a
#    C program that reads the same drop files and writes the same first screen), goal 2.0x at
#    most; a node's session turnover, from the goodbye's last byte to the door's exit, goal a
#    median of 100 ms at most;
# 4. then, after the table and without goals, the inner loops against their floors
#    (bench/micro.sh BUILD_DIR, when dexmicro is built): a table of its own, which leaves the
#    exit status as it is.
#
# BUILD_DIR is a CMake build directory of this project (a release build gives the figures that
# matter, e.g. -DCMAKE_BUILD_TYPE=RelWithDebInfo); the programs the benchmarks need are built in
# it first. Each benchmark's own output is shown as it runs and kept in BUILD_DIR/bench-results/.
# Exit status: 0 when every goal is met, 1 when one is missed, 2 when a benchmark could not run.
set -euo pipefail

usage() {
  echo "usage: $0 BUILD_DIR [--idle-seconds S] [--runs R] [--boards N]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
case "$1" in -h | --help) usage ;; esac
[ -d "$1" ] || { echo "$0: no build directory $1" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
idle_seconds=60
build_runs=7
door_runs=5
boards=32767
while [ $# -gt 0 ]; do
  case "$1" in
    --idle-seconds) [ $# -ge 2 ] || usage; idle_seconds=$2; shift 2 ;;
    --runs) [ $# -ge 2 ] || usage; build_runs=$2; door_runs=$2; shift 2 ;;
    --boards) [ $# -ge 2 ] || usage; boards=$2; shift 2 ;;
    *) usage ;;
  esac
done
for n in "$idle_seconds" "$build_runs" "$boards"; do
  [[ "$n" =~ ^[0-9]+$ ]] && [ "$n" -gt 0 ] || { echo "$0: not a positive number: $n" >&2; exit 2; }
done

here=$(cd "$(dirname "$0")" && pwd)
if [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" --target dialdex dexbuild dexgen dexmeasure dexscanfloor dexstartfloor \
    >/dev/null ||
    { echo "$0: building the benchmarked programs failed in $build" >&2; exit 2; }
fi
results="$build/bench-results"
mkdir -p "$results"

run() {  # run NAME COMMAND...: shows and keeps the output; the status goes to NAME.status
  local name=$1
  shift
  echo "== $name: $*"
  set +e
  "$@" 2>&1 | tee "$results/$name.txt"
  echo "${PIPESTATUS[0]}" >"$results/$name.status"
  set -e
  echo
}

run idle-sysop env IDLE_SYSOP=pty "$here/idle_cpu.sh" "$build" "$idle_seconds"
run build "$here/build_bench.sh" "$build" "$build_runs"
run door "$here/door_bench.sh" "$build" --runs "$door_runs" --boards "$boards"

set +e
python3 - "$results" <<'PY'
import os
import re
import sys

results = sys.argv[1]


def output(name):
    with open(os.path.join(results, name + ".txt"), errors="replace") as f:
        text = f.read()
    with open(os.path.join(results, name + ".status")) as f:
        return text, int(f.read())


rows = []  # benchmark, measured, baseline, ratio, goal, verdict
worst = 0


def add(name, measured, baseline, ratio, goal, met):
    global worst
    rows.append((name, measured, baseline, ratio, goal, "ok" if met else "MISSED"))
    if not met:
        worst = max(worst, 1)


def missing(name, status, text):
    global worst
    last = text.strip().splitlines()[-1] if text.strip() else "no output"
    rows.append((name, "-", "-", "-", "-", "NOT RUN (status %d: %s)" % (status, last[:60])))
    worst = 2


text, status = output("idle-sysop")
found = re.findall(r"^(\(Press any Key to Continue\)|main menu prompt|line input \(area code\))\s+"
                   r"([\d.]+) s\s+stat: ([\d.]+)% of one core(?:\s+schedstat: ([\d.]+)%)?"
                   r"(?:\s+wakeups: \d+ \(([\d.]+) a minute\))?", text, re.M)
for label, wall, stat, fine, wakeups in found:
    figure = float(fine or stat)
    prompt = {"(": "a pause", "m": "the main menu", "l": "a line input"}[label[0]]
    measured = "%.5f%% of a core" % figure
    if wakeups:
        measured += ", %s wakeups/min" % wakeups
    add("idle CPU at %s, sysop's terminal" % prompt, measured, "one core, %s s" % wall,
        "%.7f" % (figure / 100), "< 0.001%", figure < 0.001)
if len(found) != 3:
    missing("idle CPU", status, text)

text, status = output("build")
# Each build figure comes quiet (the work directory's file system synced before each timed run of
# dexbuild and of the sort, as on a node whose nightly rebuild finds nothing of its own waiting to
# be written) and busy (the benchmark's freshly generated lists still waiting). The goals are
# judged on the quiet figures; the busy ones are shown beside them.
calm = re.search(r"quiet builds that found at most 1 MB waiting to be written on the machine: "
                 r"(\d+) of (\d+)", text)
for mode in ("quiet", "busy"):
    judged = mode == "quiet"
    def row(name, measured, baseline, ratio, goal, met):
        if judged:
            add(name + ", quiet", measured, baseline, ratio, goal, met)
        else:
            rows.append((name + ", busy (shown, not judged)", measured, baseline, ratio, goal,
                         "-"))
    found = re.findall(r"^boards (\d+), %s: dexbuild wall \(median\) ([\d.]+) ms, LC_ALL=C sort -s "
                       r"\(median\) ([\d.]+) ms: ratio dexbuild / sort ([\d.]+) \(goal <= ([\d.]+)\)"
                       % mode, text, re.M)
    for boards, wall, sort, ratio, goal in found:
        r, g = float(ratio), float(goal)
        row("build of %s boards" % f"{int(boards):,}", wall + " ms", "sort -s " + sort + " ms",
            "%.2f" % r, "<= %.2f" % g, r <= g)
    if len(found) != 3 and judged:
        missing("build", status, text)
    rss = re.search(r"dexbuild peak RSS at 32767 boards, %s: ([\d.]+) MB" % mode, text)
    if rss:
        mb = float(rss.group(1))
        row("build peak memory, 32,767 boards", "%.1f MB" % mb, "10 MB", "%.2f" % (mb / 10),
            "< 10 MB", mb < 10)
    elif found and judged:
        missing("build peak memory", status, text)
    lists = re.findall(r"^today's list (\w+), 32767 boards, %s: dexbuild wall \(median\) ([\d.]+) "
                       r"ms, PCBoard listing ([\d.]+) ms: ratio ([\d.]+) \(goal <= 1.50\); peak RSS "
                       r"([\d.]+) MB" % mode, text, re.M)
    for name, wall, base, ratio, mb in lists:
        r, m = float(ratio), float(mb)
        row("build of a %s list, 32,767 boards" % name, wall + " ms",
            "PCBoard listing " + base + " ms", "%.2f" % r, "<= 1.50", r <= 1.5)
        row("build peak memory, %s list" % name, "%.1f MB" % m, "16 MB", "%.2f" % (m / 16),
            "< 16 MB", m < 16)
    if len(lists) != 3 and judged:
        missing("today's lists", status, text)
if calm:
    rows.append(("quiet builds that found the machine quiet (at most 1 MB waiting)",
                 "%s of %s" % calm.groups(), "-", "-", "-", "-"))

text, status = output("door")
boards = re.search(r"database: (\d+) records", text)
where = " (%s boards)" % boards.group(1) if boards else ""
scan = re.search(r"global scan with a sysop's terminal \((\w+)\): door ([\d.]+) ms, grep -ci "
                 r"([\d.]+) ms: ratio ([\d.]+).*door's matches ([\d/]+), matching records (\d+)",
                 text)
if scan:
    r = float(scan.group(4))
    add("global scan%s, sysop's terminal, %s matches" % (where, scan.group(5)),
        scan.group(2) + " ms", "grep -ci " + scan.group(3) + " ms", "%.2f" % r, "<= 0.25",
        r <= 0.25 and scan.group(5) == scan.group(6))
else:
    missing("global scan", status, text)
for label, row, goal in (
        ("non-stop output without a sysop's terminal", "non-stop output%s, pty" % where, 1.0),
        ("non-stop output with a sysop's terminal",
         "non-stop output%s, pty and sysop's terminal" % where, 1.0),
        ("non-stop output over TCP (telnet, utf8)",
         "non-stop output%s, TCP, telnet, utf8" % where, 0.3),
        ("non-stop output over pipes (cp437)", "non-stop output%s, stdio pipes, cp437" % where, 0.8),
        ("non-stop output over pipes (utf8)", "non-stop output%s, stdio pipes, utf8" % where, 0.6)):
    browse = re.search(r"%s: (\d+) bytes, door ([\d.]+) MB/s, cat ([\d.]+) MB/s: ratio ([\d.]+)"
                       % re.escape(label), text)
    if browse:
        r = float(browse.group(4))
        add(row, browse.group(2) + " MB/s", "cat " + browse.group(3) + " MB/s", "%.2f" % r,
            ">= %.2f" % goal, r >= goal)
    else:
        missing(row, status, text)
key = re.search(r"key to the end of non-stop output with a sysop's terminal: median ([\d.]+) ms",
                text)
if key:
    ms = float(key.group(1))
    add("a key to the end of non-stop output, pty", "%.2f ms (median)" % ms, "5 ms",
        "%.2f" % (ms / 5), "<= 5 ms", ms <= 5.0)
else:
    missing("a key to the end of non-stop output, pty", status, text)
key = re.search(r"key to the end of non-stop output over TCP: median ([\d.]+) ms .*with "
                r"TCP_NODELAY set from outside: median ([\d.]+) ms", text)
if key:
    ms, outside = float(key.group(1)), float(key.group(2))
    add("a key to the end of non-stop output, TCP", "%.2f ms (median)" % ms,
        "NODELAY from outside %.2f ms" % outside, "%.2f" % (ms / outside), "<= 2 ms", ms <= 2.0)
else:
    missing("a key to the end of non-stop output, TCP", status, text)
start = re.search(r"start-up to the first byte: door ([\d.]+) ms, floor ([\d.]+) ms: ratio "
                  r"([\d.]+)", text)
if start:
    r = float(start.group(3))
    add("start-up, exec to the first byte", start.group(1) + " ms",
        "C floor " + start.group(2) + " ms", "%.2f" % r, "<= 2.00", r <= 2.0)
else:
    missing("start-up", status, text)
turn = re.search(r"session turnover, last byte to exit: median ([\d.]+) ms", text)
if turn:
    ms = float(turn.group(1))
    add("session turnover, last byte to exit", "%.1f ms (median)" % ms, "100 ms",
        "%.2f" % (ms / 100), "<= 100 ms", ms <= 100.0)
else:
    missing("session turnover", status, text)

header = ("benchmark", "measured", "baseline", "ratio", "goal", "")
widths = [max(len(str(row[i])) for row in rows + [header]) for i in range(6)]
line = lambda row: "| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |"
print(line(header))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for row in rows:
    print(line(row))
missed = sum(1 for row in rows if row[5] not in ("ok", "-"))
print()
if worst == 0:
    print("bench/all.sh: every goal met (%d rows)" % len(rows))
else:
    print("bench/all.sh: %d of %d rows missed their goal or did not run" % (missed, len(rows)))
sys.exit(worst)
PY
status=$?
set -e
echo
run micro "$here/micro.sh" "$build"
exit "$status"
