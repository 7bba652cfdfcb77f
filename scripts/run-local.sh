#!/usr/bin/env bash
# Builds everything, builds the sample database from the bundled sample listing, and starts the
# door in local mode on it in this terminal (the sysop's screen and keyboard; no caller line).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

node="$PWD/build/sample-node"
mkdir -p "$node"
cd "$node"
# The sample node is ours alone: a flag left by a session that ended through the kit (time up,
# hang-up, F8) would keep dexbuild out, so clear it before building.
if [ ! -f dialdex.rnd ] || [ ../../sample/pcboard.lst -nt dialdex.rnd ] || [ ../builder/dexbuild -nt dialdex.rnd ]; then
  rm -f NODE_USE.*
  "../builder/dexbuild" "../../sample/pcboard.lst" >dexbuild.log 2>&1 || {
    cat dexbuild.log
    exit 1
  }
fi

# The door's configuration: drop-file directory, board name, drop-file kind (0 = DOOR.SYS).
printf '%s\r\n%s\r\n%s\r\n' "$node" "DIALDEX Sample Board" "0" >door.cfg

# A DOOR.SYS for a local session (COM0:), laid out as BBS packages write it.
lines=(
  "COM0:" "2400" "8" "1" "N" "Y" "Y" "Y" "Y"            # 1-9: port, speed, bits, node, locked, ...
  "Local Sysop" "Springfield, IL" "217 555-0100" "217 555-0101" ""  # 10-14: name ... password
  "110" "12" "12-24-26" "3600" "60" "GR" "23" "Y" "" ""  # 15-24: level ... minutes left, GR, page
  "12-31-99" "1" "Z" "3" "0" "999999" "999999" "01-01-70"  # 25-32: expiration ... birthday
  "$node" "$node" "Local Sysop" "" "00:00" "Y" "Y" "Y" "7" "0"  # 33-42: dirs, sysop name ...
  "12-24-26" "00:00" "00:00" "999" "0" "0" "0" "Sample session" "0" "0")  # 43-52
: >DOOR.SYS
for l in "${lines[@]}"; do printf '%s\r\n' "$l" >>DOOR.SYS; done

if [ -x ../door/dialdex ]; then
  # This terminal is the sysop's own: F5 may open a shell here.
  DIALDEX_SHELL=on exec ../door/dialdex door.cfg
else
  # The door has not been built on this checkout: show what the builder made.
  iconv -f CP437 -t UTF-8 pcboard.rpt 2>/dev/null || cat pcboard.rpt
fi
