#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing DIALDEX.
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v tmux >/dev/null || need+=(tmux)
command -v socat >/dev/null || need+=(socat)
command -v picocom >/dev/null || need+=(picocom)
command -v python3 >/dev/null || need+=(python3)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev libgmock-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# The telnet layer of socket lines, and the clients its tests drive.
[ -f /usr/include/libtelnet.h ] || need+=(libtelnet-dev)
command -v telnet-proxy >/dev/null || need+=(libtelnet-utils)
[ -x /usr/bin/inetutils-telnet ] || need+=(inetutils-telnet)
command -v busybox >/dev/null || need+=(busybox)
# A real telnet server for the board side of the gateway's telnet (drivers/board_telnet_test.cpp
# starts it on a socket of its own; Debian adds its inetd entry switched off).
[ -x /usr/sbin/telnetd ] || need+=(inetutils-telnetd)
# Clients that stay in line mode on a raw line, for the e2e test of their Enter.
command -v plink >/dev/null || need+=(putty-tools)
command -v nc >/dev/null || need+=(netcat-openbsd)
command -v ip >/dev/null || need+=(iproute2)  # an address of its own for the telnet e2e test
# The gateway's e2e test: its boards' network namespace over a veth pair (ip; unshare and
# nsenter are util-linux's) and the door's own hosts and resolver files (bind mounts).
command -v mount >/dev/null || need+=(mount)
command -v pkg-config >/dev/null || need+=(pkg-config)

if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
