#!/usr/bin/env bash
# Door speed benchmarks: bench/door_bench.sh BUILD_DIR [--boards N] [--runs R] [--keep DIR]
# (a build with door/dialdex, builder/dexbuild and builder/dexgen). See door_bench.py.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [--boards N] [--runs R] [--keep DIR]" >&2
  exit 2
fi
exec python3 "$(dirname "$0")/door_bench.py" "$@"
