#!/usr/bin/env bash
# bench/build_bench.sh BUILD_DIR [RUNS]
#
# Builds the largest database the record numbers allow (32,767 boards from dexgen) and measures,
# side by side in one run: dexbuild's whole wall time against `LC_ALL=C sort -s` of the same
# 32,767 sort lines (phone, 251, name, 252, hours, 253, baud, 254, CR LF: written here by awk from
# the listing, not by dexbuild) on their 14-byte sort key, the phone, and dexbuild's peak
# resident memory (from wait4's rusage). The runs alternate; the figures are medians. The sorted
# lines are checked to come out in the order of dexbuild's records.
# Goals: dexbuild within 1.3x of the sort alone; peak memory under 10 MB.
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
mkdir "$work/node"
"$dexgen" 32767 1990 >"$work/pcboard.lst"

# The sort lines of the listing, taken out of its columns as the listing format lays them out.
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
' "$work/pcboard.lst" >"$work/sortlines.txt"

python3 - "$dexbuild" "$work" "$runs" "$measure" <<'PY'
import os, statistics, subprocess, sys

dexbuild, work, runs, measurer = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
lines = sum(1 for _ in open(os.path.join(work, "sortlines.txt"), "rb"))
if lines != 32767:
    sys.exit(f"expected 32767 sort lines, got {lines}")

def measure(argv, cwd, env=None):
    p = subprocess.run([measurer] + argv, cwd=cwd, env=env, stderr=subprocess.PIPE, check=True)
    ms, rss, status = p.stderr.decode().split()[-3:]
    if status != "0":
        sys.exit(f"{argv[0]} failed with status {status}")
    return float(ms) / 1000, int(rss)  # seconds, KiB

env = dict(os.environ, LC_ALL="C")
node = os.path.join(work, "node")
build_times, sort_times, peaks = [], [], []
for _ in range(runs):  # alternate, so both see the same machine
    wall, rss = measure([dexbuild, os.path.join(work, "pcboard.lst")], node)
    build_times.append(wall)
    peaks.append(rss)
    # One field per line (the separator byte 1 is in no line), keyed on its first 14 bytes.
    wall, _ = measure(["sort", "-s", "-t", "\x01", "-k1.1,1.14", "-o",
                       os.path.join(work, "sorted.txt"), os.path.join(work, "sortlines.txt")],
                      work, env)
    sort_times.append(wall)

with open(os.path.join(node, "dialdex.rnd"), "rb") as f:
    rnd = f.read()
if len(rnd) != 32767 * 153:
    sys.exit(f"dialdex.rnd holds {len(rnd)} bytes, not 32,767 records")
with open(os.path.join(work, "sorted.txt"), "rb") as f:
    sorted_phones = [line.split(b"\xfb", 1)[0].ljust(14) for line in f]
if sorted_phones != [rnd[at:at + 14] for at in range(0, len(rnd), 153)]:
    sys.exit("the sort's order is not the order of dexbuild's records")
b, s = statistics.median(build_times), statistics.median(sort_times)
print(f"boards: 32767, runs: {runs}")
print(f"dexbuild wall (median): {b * 1000:.1f} ms   (min {min(build_times) * 1000:.1f} ms)")
print(f"LC_ALL=C sort -s (median): {s * 1000:.1f} ms   (min {min(sort_times) * 1000:.1f} ms)")
print(f"ratio dexbuild / sort: {b / s:.2f}   (goal <= 1.30)")
print(f"dexbuild peak RSS: {max(peaks) / 1024:.1f} MB   (goal < 10 MB)")
print("runs: dexbuild ms %s; sort ms %s" % ([round(t * 1000, 1) for t in build_times],
                                            [round(t * 1000, 1) for t in sort_times]))
PY
