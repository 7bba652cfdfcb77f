// DOOR32.SYS, the drop file of today's BBS packages (Mystic, ENiGMA, Synchronet, WWIV), as a
// pure function over its lines. Eleven lines, each read:
//    1 comm type: 0 local, 1 serial, 2 telnet      7 alias
//    2 comm or socket handle (-1: none)             8 security level
//    3 connect speed                                9 time left: minutes (WWIV: seconds)
//    4 the BBS software's name                     10 emulation: 0 ASCII, 1 ANSI, 2 Avatar,
//    5 the caller's user record number                3 RIP, 4 MaxGfx (colour for 1 and up)
//    6 the caller's real name                      11 node number
// Which line the caller is on (the handle, DIALDEX_LINE, or a local session) is start-up's
// choice: kit/startup.cpp.
#pragma once

#include <string>
#include <vector>

#include "kit/door_session.h"

namespace dex {

inline constexpr int kDoor32SysLines = 11;

// What DOOR32.SYS does not carry.
inline constexpr int kDoor32PageLength = 23;  // a 24-row terminal: 23 lines, then More
inline constexpr const char* kDoor32SysopName = "Sysop";

struct Door32Line {
  int commType = 0;  // 0 local, 1 serial, 2 telnet
  long handle = -1;  // a descriptor the package left open for the door, or -1
};

// Fills the session from the eleven lines: the caller's name (line 6, else the alias of
// line 7), speeds, user record number, security level, time limit, colour and node. What the
// file does not carry gets its default: page length kDoor32PageLength, the sysop's name
// kDoor32SysopName, the city, phones, password and dates empty, the counters 0. Returns the
// comm type and handle. A missing or malformed line throws dex::Error with a message that names
// the line and what is wrong with it.
Door32Line ApplyDoor32Sys(const std::vector<std::string>& lines, DoorSessionRecord& session);

}  // namespace dex
