#!/usr/bin/env bash
# Idle cost of a waiting door: starts dialdex on a pty line with the sample database and waits
# at three prompts in turn: "(Press any Key to Continue)" (a pause), the main menu prompt, and
# the area-code search's line input. Over each wait it measures the door's own CPU time (utime +
# stime from /proc/PID/stat; /proc/PID/schedstat gives the same in nanoseconds, finer than the
# kernel's 10 ms ticks) as a percentage of one core, and counts its wakeups (the voluntary and
# involuntary context switches of /proc/PID/status).
# Goal: below 0.001% at each prompt.
#
# usage: bench/idle_cpu.sh BUILD_DIR [SECONDS]     (SECONDS per prompt, default 60)
# IDLE_SYSOP=pty (the default) gives the door a sysop's terminal to draw on; IDLE_SYSOP=null
# runs it without one (standard input /dev/null).
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
export DEX_BUILD_DIR="$(cd "$1" && pwd)"
export DEX_SOURCE_DIR="$(cd "$here/.." && pwd)"
export IDLE_SECONDS="${2:-60}"
if [ ! -x "$DEX_BUILD_DIR/door/dialdex" ]; then
  echo "$0: no door at $DEX_BUILD_DIR/door/dialdex (build it first)" >&2
  exit 1
fi

exec python3 - "$DEX_SOURCE_DIR/tests/e2e" <<'PY'
import os
import sys
import time

sys.path.insert(0, sys.argv[1])
import harness

seconds = float(os.environ["IDLE_SECONDS"])
GOAL = 0.001


def wakeups(pid):
    count = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                count += int(line.split()[1])
    return count


def measure(door, label):
    time.sleep(0.5)  # let the door settle into its wait
    t0, cpu0, ns0, w0 = time.monotonic(), door.cpu_seconds(), door.cpu_ns(), wakeups(door.pid)
    time.sleep(seconds)
    t1, cpu1, ns1, w1 = time.monotonic(), door.cpu_seconds(), door.cpu_ns(), wakeups(door.pid)
    wall = t1 - t0
    ticks = 100.0 * (cpu1 - cpu0) / wall
    line = "%-30s %6.1f s  stat: %.4f%% of one core" % (label, wall, ticks)
    fine = None
    if ns0 is not None and ns1 is not None:
        fine = 100.0 * (ns1 - ns0) / 1e9 / wall
        line += "  schedstat: %.5f%%" % fine
    line += "  wakeups: %d (%.1f a minute)" % (w1 - w0, (w1 - w0) * 60.0 / wall)
    figure = fine if fine is not None else ticks
    print(line + ("  ok" if figure < GOAL else "  ABOVE GOAL %.3f%%" % GOAL), flush=True)
    return figure < GOAL


node = harness.make_node(node=1)
door = harness.start_door(node, line="device", sysop=os.environ.get("IDLE_SYSOP", "pty"))
ok = True
try:
    door.expect(b"(Press any Key to Continue)", timeout=30)
    ok &= measure(door, "(Press any Key to Continue)")
    door.send(b" ")
    door.expect(b"Please Enter Your Choice: ", timeout=30)
    ok &= measure(door, "main menu prompt")
    door.send(b"2")
    door.expect(b"Please Select a Search Option: ", timeout=30)
    door.send(b"1")
    door.expect(b"Please Enter an Area Code: ", timeout=30)
    ok &= measure(door, "line input (area code)")
    door.send(b"\r")
    door.expect(b"(Press any Key to Continue)", timeout=30)
    door.send(b" ")
    door.expect(b"Please Select a Search Option: ", timeout=30)
    door.send(b"0")
    door.expect(b"Please Enter Your Choice: ", timeout=30)
    door.send(b"0")
    door.wait(timeout=15)
finally:
    door.close()
    node.remove()
sys.exit(0 if ok else 1)
PY
