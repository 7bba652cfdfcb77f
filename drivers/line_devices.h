// What stands for each serial port on a Linux node, named by DIALDEX_COM1 ... DIALDEX_COM4:
//   a tty device path   opened by the door, raw mode, the session's speed, 8N1;
//   "stdio"             the caller on standard input and output (BBS packages launch native
//                       doors this way);
//   "fd:N"              an inherited descriptor (a socket or a pty) the door reads and writes;
//   "tcp:HOST:PORT"     a port the BBS listens on: the door connects to it (drivers/tcp_connect.h).
// "" or "none" stands for no device. Unset: COM1 /dev/ttyS0, COM2 /dev/ttyS1, COM3/COM4 none.
//
// Descriptors the door did not open (standard input and output, fd:N) are shared with the board,
// so their file status flags are never changed: reads poll first, writes go through a separate
// non-blocking open of the same file where the system allows it (/proc/self/fd), else through
// send(MSG_DONTWAIT) for a socket, else plain writes after poll(). A TCP socket the door writes
// to sends without Nagle's delay (TCP_NODELAY; the door's own tcp: connections too), an option
// of the socket that the board then shares.
// A line that is a terminal is put in raw mode; its modes are put back when it is closed and at
// every exit of the program (RestoreTerminalModes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "drivers/platform.h"
#include "drivers/tcp_connect.h"
#include "drivers/telnet.h"

namespace dex {

struct LineSpec {
  enum Kind { kNone, kDevice, kStdio, kDescriptor, kTcp };
  LineSpec() = default;
  LineSpec(Kind k, std::string p, int f) : kind(k), path(std::move(p)), fd(f) {}
  Kind kind = kNone;
  std::string path;    // kDevice
  int fd = -1;         // kDescriptor
  TcpAddress address;  // kTcp
  bool operator==(const LineSpec&) const = default;
  // The caller is on the door's standard input, output or error.
  bool OnStandardDescriptors() const {
    return kind == kStdio || (kind == kDescriptor && fd >= 0 && fd <= 2);
  }
};

// Reads one DIALDEX_COMn value for port 0-3; `value` null means the variable is unset (the
// port's default). A malformed fd:N or tcp:HOST:PORT gives kNone.
LineSpec ParseLineSpec(int port, const char* value);
// The same from the environment.
LineSpec LineSpecFromEnvironment(int port);

// What an inherited descriptor is (the real platform's DescriptorKind, and how a line tells an
// open descriptor and a socket).
Platform::Descriptor DescriptorKindOf(int fd);

// A send that makes no progress for this long counts as carrier lost.
inline constexpr int kSendStallMillis = 60000;

// Opens the device; null when there is none, the path cannot be opened, fd:N is not an open
// descriptor or the connect of a tcp: line fails, with the reason in *reason when it is given.
// A connect gives up at once after a hang-up or a request to end (InterruptLineSends). The
// caller's character set comes from DIALDEX_CHARSET; whether telnet runs on the line from
// DIALDEX_TELNET and ChooseTelnet (drivers/telnet.h), and the choice for a socket line goes to
// the log. `stallMillis` is for tests that cannot wait a minute.
std::unique_ptr<LineDevice> OpenLineDevice(const LineSpec& spec, int stallMillis = kSendStallMillis,
                                           std::string* reason = nullptr);

// A connected socket of the door's own (a board the caller is connected to) as a line: plain
// bytes, no telnet layer and no terminal modes; the line owns the descriptor and closes it.
std::unique_ptr<LineDevice> OwnedSocketLine(int fd, int stallMillis = kSendStallMillis);

// ---- the settings of a caller's line, and the BBS's log ----

// DIALDEX_TELNET (unset or empty: auto) and DIALDEX_CHARSET (unset or empty: cp437). An unknown
// value goes to the log and the default is used.
TelnetSetting TelnetSettingFromEnvironment(int lineFd);
CallerCharset CallerCharsetFromEnvironment(int lineFd);
// One line on standard error, which a BBS keeps as the door's log: "dialdex: " + text. Nothing
// when standard error is a terminal (the sysop's, or a pty that reaches the caller) or the
// caller's line `lineFd` itself.
void ReportToLog(int lineFd, const std::string& text);

// ---- terminal modes, shared with the sysop's keyboard ----

// Puts a terminal descriptor in raw mode (cfmakeraw: no echo, no line editing, no signal keys,
// no CR/LF translation, 8 bits), first keeping its modes to put back. False when fd is not a
// terminal. A terminal already kept keeps its first (original) modes.
bool EnterRawMode(int fd);
// Puts the kept modes of fd's terminal back; `forget` also drops them.
void LeaveRawMode(int fd, bool forget);
// Puts every kept terminal back (async-signal-safe: only tcsetattr on saved data).
void RestoreTerminalModes();

// Closes every descriptor above standard error: the sysop's shell inherits nothing of the
// caller's (a socket handed over as fd:N or by DOOR32.SYS) nor of the board's. Call only in a
// child after fork.
void CloseInheritedDescriptorsInChild();

// Async-signal-safe, for the hang-up and terminate signals: after a hang-up a send waiting for
// the line gives up at once (carrier lost); after a request to end, a send still goes on while
// the line takes bytes, but gives up after a short stall instead of a whole minute, so the
// goodbye reaches a slow caller and a stalled one does not hold the door.
void InterruptLineSends(bool hangUp);

}  // namespace dex
