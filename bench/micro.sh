#!/usr/bin/env bash
# bench/micro.sh BUILD_DIR [DEXMICRO_ARGS...]
#
# The inner loops of the door and the builder on Google Benchmark (bench/dexmicro, built when
# libbenchmark-dev is installed), each beside its floor in the same run, over the boards of
# `dexgen 32767 1990`: the local screen model taking non-stop output and the CP437-to-UTF-8
# translation of the same writes, each against memcpy of them; the match of a search variable
# over every record's search text against memmem of the texts folded before (and against a fold
# a byte at a time); the caller's key decoder over a typed stream against a byte-copy loop;
# dexbuild's sort by phone against std::stable_sort of the same keys. Five repetitions; one table
# of the medians of CPU time an iteration and their ratio ours/floor (below 1: faster than the
# floor). No goals: the ratios are for comparing one change against the last.
# Extra arguments go to dexmicro (e.g. --benchmark_filter=sort).
# Exit status: 0 when it ran, 2 when it could not.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [DEXMICRO_ARGS...]" >&2
  exit 2
fi
[ -d "$1" ] || { echo "$0: no build directory $1" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
if [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" --target dexmicro dexgen >/dev/null 2>&1 ||
    { echo "$0: no dexmicro in $build (is libbenchmark-dev installed?)" >&2; exit 2; }
fi
for tool in "$build/bench/dexmicro" "$build/builder/dexgen"; do
  [ -x "$tool" ] || { echo "$0: missing $tool" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/builder/dexgen" 32767 1990 >"$work/pcboard.lst"
"$build/bench/dexmicro" "$work/pcboard.lst" --benchmark_format=json \
  --benchmark_repetitions=5 "$@" >"$work/micro.json" 2>"$work/micro.err" ||
  { cat "$work/micro.err" >&2; echo "$0: dexmicro failed" >&2; exit 2; }

python3 - "$work/micro.json" <<'PY'
import json
import sys

NS = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}

with open(sys.argv[1]) as f:
    report = json.load(f)
medians = {}  # "screen/ours" -> (nanoseconds, label)
order = []
for b in report["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name = b["run_name"]
    medians[name] = (b["cpu_time"] * NS[b["time_unit"]], b.get("label", ""))
    order.append(name)


def shown(ns):
    for unit, size in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= size:
            return "%.2f %s" % (ns / size, unit)
    return "%.0f ns" % ns


rows = []
for name in order:
    pair, _, kind = name.partition("/")
    if kind == "ours" or pair + "/ours" not in medians:
        continue
    ours, label = medians[pair + "/ours"]
    floor, floor_label = medians[name]
    rows.append((label or pair, shown(ours), "%s (%s)" % (shown(floor), floor_label or kind),
                 "%.2f" % (ours / floor)))
if not rows:
    sys.exit("bench/micro.sh: no pair in dexmicro's output")

header = ("benchmark (median CPU time an iteration, 5 repetitions)", "ours", "floor",
          "ours/floor")
widths = [max(len(row[i]) for row in rows + [header]) for i in range(4)]
line = lambda row: "| " + " | ".join(c.ljust(w) for c, w in zip(row, widths)) + " |"
print(line(header))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for row in rows:
    print(line(row))
PY
