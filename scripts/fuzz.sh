#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each one for a bounded time, then prints a summary.
#
#   scripts/fuzz.sh [--seconds N] [--jobs J] [TARGET...]
#
# --seconds N  how long each target runs (default 30)
# --jobs J     how many targets run at once (default: the number of processors)
# TARGET       listing, side_file, drop_files, database, screen, key_decoder, door_input,
#              caller_input
#              (default: all)
#
# Each target starts from its seed corpus and its kept regression inputs (tests/fuzz/corpus/T,
# tests/fuzz/regressions/T); what it learns is kept in build-fuzz/fuzz-corpus/T for the next run.
# A crash, a sanitizer report, a hang or a failed check leaves the input in
# build-fuzz/fuzz-findings/T/ and makes the script exit 1: copy that input into
# tests/fuzz/regressions/T/ with the fix, so the unit tests run it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(listing side_file drop_files database screen key_decoder door_input caller_input)
seconds=30
jobs=$(nproc)
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="${2:?--seconds needs a number}"; shift 2 ;;
    --seconds=*) seconds="${1#*=}"; shift ;;
    --jobs) jobs="${2:?--jobs needs a number}"; shift 2 ;;
    --jobs=*) jobs="${1#*=}"; shift ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || { echo "fuzz.sh: --seconds needs a positive number" >&2; exit 2; }
[[ "$jobs" =~ ^[0-9]+$ && "$jobs" -gt 0 ]] || { echo "fuzz.sh: --jobs needs a positive number" >&2; exit 2; }
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $t "* ]] || { echo "fuzz.sh: no target $t (${all_targets[*]})" >&2; exit 2; }
done

scripts/install-deps.sh
clang=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$clang" ] || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "installing: clang libclang-rt-14-dev"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
  clang=$(command -v clang++ || command -v clang++-14)
fi

build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$clang" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDEX_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/%/_fuzzer}"

run_one() {
  local t=$1
  # Absolute paths: the door's targets work inside a node directory of their own.
  local corpus="$PWD/$build/fuzz-corpus/$t" findings="$PWD/$build/fuzz-findings/$t"
  mkdir -p "$corpus" "$findings"
  local seeds=("$PWD/tests/fuzz/corpus/$t")
  [ -d "tests/fuzz/regressions/$t" ] && seeds+=("$PWD/tests/fuzz/regressions/$t")
  # -timeout: one input that runs this long is a hang. The door's targets bound their own runs
  # (a spinning door or one that never ends fails a check long before).
  ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/${t}_fuzzer" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" \
    >"$build/fuzz-findings/$t.log" 2>&1
}

echo "fuzzing ${targets[*]} for $seconds s each ($jobs at a time)"
running=0
mkdir -p "$build/fuzz-findings"
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  rm -f "$build/fuzz-findings/$t.status"
  (if run_one "$t"; then echo 0; else echo $?; fi >"$build/fuzz-findings/$t.status") &
  running=$((running + 1))
done
wait

echo
printf '%-12s %10s %8s %8s  %s\n' target runs seconds cov result
failed=0
for t in "${targets[@]}"; do
  log="$build/fuzz-findings/$t.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | awk '{print $2}' || true)
  artifact=$(sed -n 's/.*Test unit written to //p' "$log" | tail -1)
  status=$(cat "$build/fuzz-findings/$t.status" 2>/dev/null || echo "?")
  if [ "$status" = 0 ]; then
    result="ok"
  else
    failed=1
    result="FAILED (exit $status): ${artifact:-see $log}"
  fi
  printf '%-12s %10s %8s %8s  %s\n' "$t" "${runs:--}" "${took:-$seconds}" "${cov:--}" "$result"
done
if [ "$failed" -ne 0 ]; then
  echo
  echo "a target failed: its log is in $build/fuzz-findings/TARGET.log; rerun an input with"
  echo "  $build/tests/fuzz/TARGET_fuzzer INPUT"
  exit 1
fi
echo "no crash, no sanitizer report, no failed check"
