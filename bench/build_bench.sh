#!/usr/bin/env bash
# bench/build_bench.sh BUILD_DIR [RUNS]
#
# The builder, measured side by side in one run (the runs alternate; the figures are medians):
#
# 1. At 1,000, 8,000 and 32,767 boards (dexgen PCBoard listings): dexbuild's whole wall time
#    against `LC_ALL=C sort -s` of the same sort lines (phone, 251, name, 252, hours, 253, baud,
#    254, CR LF: written here by awk from the listing, not by dexbuild) on their 14-byte sort key,
#    the phone, with LC_ALL=C in the sort's own environment. Goals: at most 1.5x the sort at
#    1,000 boards, 1.3x at 8,000, 1.2x at 32,767. The sorted lines are checked to come out in the
#    order of dexbuild's records.
# 2. dexbuild's peak resident memory at 32,767 boards of a PCBoard listing (wait4's rusage):
#    goal under 10 MB.
# 3. Today's lists, 32,767 boards each (dexgen csv, syncterm, nodelist): dexbuild's wall time
#    against dexbuild's own on the 32,767-board PCBoard listing, goal 1.5x at most; peak memory
#    under 16 MB.
#
# Each figure is measured twice, both shown:
#
# - busy: as the lists come out of dexgen. The generated lists (about 30 MB) and the sort's
#   output are then data waiting to be written, more than the 1 MB below which dexbuild syncs its
#   file system once, so those builds sync each file, as on a machine busy writing
#   (docs/dexbuild.md). No node's nightly rebuild meets that much of its own making.
# - quiet: the work directory's file system synced (`sync -f`) once the lists are generated and
#   before each timed run of either program, dexbuild and sort alike, so that both start as on a
#   quiet node. A build then syncs its file system once when nothing else on the machine has more
#   than 1 MB waiting (other programs writing can still keep it from that: the output counts the
#   runs that found the machine quiet).
#
# The busy runs come first (the lists are still waiting to be written), then the quiet ones.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [RUNS]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
runs=${2:-7}
dexbuild="$build/builder/dexbuild"
dexgen="$build/builder/dexgen"
measure="$build/bench/dexmeasure"
for tool in "$dexbuild" "$dexgen" "$measure"; do
  [ -x "$tool" ] || { echo "missing $tool (build dexbuild, dexgen and dexmeasure)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sort lines of a listing, taken out of its columns as the listing format lays them out.
sort_lines() {
  LC_ALL=C awk '
    function rtrim(s) { sub(/ +$/, "", s); return s }
    function trim(s) { sub(/^ +/, "", s); return rtrim(s) }
    function sep(s) { return substr(s, 1, 5) == "-----" }
    function emit(l1, l2) {
      printf "%s\373%s\374%s\375%s\376\r\n", substr(l1, 1, 14), rtrim(substr(l1, 18, 60)),
             rtrim(substr(l2, 18, 62)), trim(substr(l2, 1, 17))
    }
    { sub(/\r$/, "") }
    state == 0 { if (sep($0)) state = 1; next }                       # header
    state == 1 && want == 0 {                                        # first line expected
      if (substr($0, 1, 1) != "(") { state = 2; next }
      l1 = $0; want = 2; next
    }
    state == 2 { if (sep($0)) { state = 3 }; next }                  # section break
    state == 3 && want == 0 { l1 = $0; want = 2; next }
    want == 2 { emit(l1, $0); want = 3; next }
    want == 3 { if (sep($0)) want = 0; next }
  ' "$1"
}

for n in 1000 8000 32767; do
  mkdir "$work/node-$n"
  "$dexgen" "$n" 1990 >"$work/pcboard-$n.lst"
  sort_lines "$work/pcboard-$n.lst" >"$work/sortlines-$n.txt"
done
for format in csv syncterm nodelist; do
  mkdir "$work/node-$format"
  "$dexgen" 32767 1990 "$format" >"$work/list.$format"
done

python3 - "$dexbuild" "$work" "$runs" "$measure" <<'PY'
import os, statistics, subprocess, sys

dexbuild, work, runs, measurer = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
SIZES = {1000: 1.5, 8000: 1.3, 32767: 1.2}
FORMATS = ["csv", "syncterm", "nodelist"]
QUIET_BYTES = 1 << 20  # dexbuild's bound for the file system's one sync (kMaxOthersDirty)

def measure(argv, cwd, env=None):
    p = subprocess.run([measurer] + argv, cwd=cwd, env=env, stderr=subprocess.PIPE, check=True)
    ms, rss, status = p.stderr.decode().split()[-3:]
    if status != "0":
        sys.exit(f"{argv[0]} failed with status {status}")
    return float(ms) / 1000, int(rss)  # seconds, KiB

def dirty_bytes():
    fields = {}
    with open("/proc/meminfo") as fh:
        for line in fh:
            key, value = line.split(":", 1)
            fields[key] = int(value.split()[0]) * 1024
    return fields["Dirty"] + fields["Writeback"]

def settle():
    """The work directory's file system synced; whether the machine is quiet after it."""
    subprocess.run(["sync", "-f", work], check=True)
    return dirty_bytes() <= QUIET_BYTES

env = dict(os.environ, LC_ALL="C")  # the sort's own environment

def series(quiet):
    s = {"builds": {n: [] for n in SIZES}, "sorts": {n: [] for n in SIZES},
         "peaks": {n: [] for n in SIZES}, "lists": {f: [] for f in FORMATS},
         "list_peaks": {f: [] for f in FORMATS}, "calm": 0, "dexbuild_runs": 0}
    def before_dexbuild():
        if quiet:
            s["calm"] += settle()
            s["dexbuild_runs"] += 1
    for _ in range(runs):  # alternate, so all see the same machine
        for n in SIZES:
            before_dexbuild()
            wall, rss = measure([dexbuild, os.path.join(work, f"pcboard-{n}.lst")],
                                os.path.join(work, f"node-{n}"))
            s["builds"][n].append(wall)
            s["peaks"][n].append(rss)
            if quiet:
                settle()
            # One field per line (the separator byte 1 is in no line), keyed on its first 14 bytes.
            wall, _ = measure(["sort", "-s", "-t", "\x01", "-k1.1,1.14", "-o",
                               os.path.join(work, f"sorted-{n}.txt"),
                               os.path.join(work, f"sortlines-{n}.txt")], work, env)
            s["sorts"][n].append(wall)
        for f in FORMATS:
            before_dexbuild()
            wall, rss = measure([dexbuild, os.path.join(work, f"list.{f}")],
                                os.path.join(work, f"node-{f}"))
            s["lists"][f].append(wall)
            s["list_peaks"][f].append(rss)
    return s

busy = series(quiet=False)
subprocess.run(["sync", "-f", work], check=True)
quiet = series(quiet=True)

for n in SIZES:
    with open(os.path.join(work, f"node-{n}", "dialdex.rnd"), "rb") as fh:
        rnd = fh.read()
    if len(rnd) != n * 153:
        sys.exit(f"dialdex.rnd holds {len(rnd)} bytes, not {n} records")
    with open(os.path.join(work, f"sorted-{n}.txt"), "rb") as fh:
        sorted_phones = [line.split(b"\xfb", 1)[0].ljust(14) for line in fh]
    if sorted_phones != [rnd[at:at + 14] for at in range(0, len(rnd), 153)]:
        sys.exit(f"the sort's order is not the order of dexbuild's records at {n} boards")
for f in FORMATS:
    size = os.path.getsize(os.path.join(work, f"node-{f}", "dialdex.rnd"))
    if size != 32767 * 153:
        sys.exit(f"the {f} list built {size // 153} records, not 32,767")

ms = lambda t: t * 1000
print(f"runs: {runs} busy, then {runs} quiet; quiet builds that found at most 1 MB waiting to be "
      f"written on the machine: {quiet['calm']} of {quiet['dexbuild_runs']}")
for label, s in (("quiet", quiet), ("busy", busy)):
    for n, goal in SIZES.items():
        b, t = statistics.median(s["builds"][n]), statistics.median(s["sorts"][n])
        print(f"boards {n}, {label}: dexbuild wall (median) {ms(b):.1f} ms, LC_ALL=C sort -s "
              f"(median) {ms(t):.1f} ms: ratio dexbuild / sort {b / t:.2f} (goal <= {goal:.2f})")
    print(f"dexbuild peak RSS at 32767 boards, {label}: {max(s['peaks'][32767]) / 1024:.1f} MB   "
          f"(goal < 10 MB)")
    base = statistics.median(s["builds"][32767])
    for f in FORMATS:
        t = statistics.median(s["lists"][f])
        print(f"today's list {f}, 32767 boards, {label}: dexbuild wall (median) {ms(t):.1f} ms, "
              f"PCBoard listing {ms(base):.1f} ms: ratio {t / base:.2f} (goal <= 1.50); peak RSS "
              f"{max(s['list_peaks'][f]) / 1024:.1f} MB (goal < 16 MB)")
for label, s in (("quiet", quiet), ("busy", busy)):
    print(f"runs, {label} (ms): " + "; ".join(
        [f"dexbuild {n} {[round(ms(t), 1) for t in s['builds'][n]]}, sort {n} "
         f"{[round(ms(t), 1) for t in s['sorts'][n]]}" for n in SIZES] +
        [f"{f} {[round(ms(t), 1) for t in s['lists'][f]]}" for f in FORMATS]))
PY
