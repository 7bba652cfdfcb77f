#!/usr/bin/env bash
# The fault and load suite: carrier loss at every wait, SIGTERM and SIGHUP, twenty doors on one
# database, dexbuild killed at random points, a full disk during a build, dexbuild stopped while
# its listing stalls, FIFOs, devices and damaged indexes where the door's files belong, the
# sysop's terminal closing or stalling.
#
#   scripts/fault-suite.sh [--asan] [--build-dir DIR] [PART...]
#
# Builds dialdex, dexbuild and dexgen (in build-faults, or build-faults-asan with --asan: the
# same suite on AddressSanitizer/UndefinedBehaviorSanitizer binaries), runs each part with a
# time bound and prints "N passed, N failed" at the end; exits non-zero when a case failed.
# PART is one of carrier signals load kill full_disk flags listing door_files sysop_screen
# (default: all). The full-disk part mounts a small tmpfs when run as root and says it skips that
# case otherwise.
# DEX_FAULT_KILLS sets the number of kills (default 60), DEX_FAULT_SEED their random moments.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

asan=0
build_dir=""
parts=()
while [ $# -gt 0 ]; do
  case "$1" in
    --asan) asan=1 ;;
    --build-dir) build_dir="$2"; shift ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) parts+=("$1") ;;
  esac
  shift
done
[ ${#parts[@]} -gt 0 ] || parts=(carrier signals load kill full_disk flags listing door_files sysop_screen)

for tool in python3 cmake; do
  command -v "$tool" >/dev/null || { echo "fault-suite: $tool is needed" >&2; exit 2; }
done
command -v tmux >/dev/null || echo "fault-suite: tmux is not installed: the chat and shell cases skip"

if [ -z "$build_dir" ]; then
  if [ "$asan" = 1 ]; then
    build_dir="$root/build-faults-asan"
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDEX_SANITIZE=ON >/dev/null || exit 2
  else
    build_dir="$root/build-faults"
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 2
  fi
  echo "fault-suite: building in $build_dir"
  timeout 1200 cmake --build "$build_dir" -j "$(nproc)" --target dialdex dexbuild dexgen \
    >"$build_dir/fault-suite-build.log" 2>&1 \
    || { tail -30 "$build_dir/fault-suite-build.log"; echo "fault-suite: the build failed" >&2; exit 2; }
fi

export DEX_BUILD_DIR="$build_dir" DEX_SOURCE_DIR="$root"
# The generated listings and databases are kept between runs of the same build.
export DEX_FAULT_CACHE="$build_dir/fault-cache"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

passed=0
failed=0
skipped=0
start=$(date +%s)
for part in "${parts[@]}"; do
  script="tests/fault/test_$part.py"
  if [ ! -f "$script" ]; then
    echo "fault-suite: no part named $part" >&2
    failed=$((failed + 1))
    continue
  fi
  echo "== $part"
  log="$build_dir/fault-$part.log"
  timeout 600 python3 "$script" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  result=$(grep '^RESULT ' "$log" | tail -1)
  if [ -z "$result" ]; then
    echo "fault-suite: $part ended with status $status before its results" >&2
    failed=$((failed + 1))
    continue
  fi
  read -r _ p _ f _ s _ <<<"$result"
  passed=$((passed + p))
  failed=$((failed + f))
  skipped=$((skipped + s))
done
echo "fault-suite: $(($(date +%s) - start)) s; logs in $build_dir/fault-*.log"
[ "$skipped" = 0 ] || echo "$skipped skipped"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
