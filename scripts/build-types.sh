#!/usr/bin/env bash
# Builds every target in every build type that CMake offers (Debug, Release, RelWithDebInfo,
# MinSizeRel), each without and with DEX_SANITIZE, with each C++ compiler found (g++, clang++),
# so that no combination is left that stops at a warning.
#
#   scripts/build-types.sh [--compiler CXX]... [--type TYPE]...
#
# Builds in build-types/CXX-TYPE[-sanitize] (kept between runs) and prints "N passed, N failed";
# exits non-zero when a build failed. Takes a while: every combination is a full build.
set -uo pipefail
cd "$(dirname "$0")/.."

compilers=()
types=()
while [ $# -gt 0 ]; do
  case "$1" in
    --compiler) compilers+=("$2"); shift ;;
    --type) types+=("$2"); shift ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "build-types: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
if [ ${#compilers[@]} -eq 0 ]; then
  for c in g++ clang++; do command -v "$c" >/dev/null && compilers+=("$c"); done
fi
[ ${#types[@]} -gt 0 ] || types=(Debug Release RelWithDebInfo MinSizeRel)

passed=0
failed=0
for cxx in "${compilers[@]}"; do
  for type in "${types[@]}"; do
    for sanitize in OFF ON; do
      name="$cxx-$type"
      [ "$sanitize" = ON ] && name="$name-sanitize"
      dir="build-types/$name"
      log="$dir.log"
      mkdir -p build-types
      if cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE="$type" \
           -DDEX_SANITIZE="$sanitize" >"$log" 2>&1 &&
         cmake --build "$dir" -j "$(nproc)" >>"$log" 2>&1; then
        echo "ok    $name"
        passed=$((passed + 1))
      else
        echo "FAIL  $name (log: $log)"
        grep -m 5 -E "error|FAILED" "$log" | sed 's/^/      /'
        failed=$((failed + 1))
      fi
    done
  done
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
