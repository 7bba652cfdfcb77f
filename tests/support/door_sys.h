// A 52-line DOOR.SYS for tests, laid out as BBS packages write it.
#pragma once

#include <string>
#include <vector>

#include "tests/support/files.h"

namespace dex::testing {

struct DoorSysSettings {
  int port = 1;  // COMn:, 0 for a local session
  int node = 1;
  bool graphics = true;
  int pageLength = 23;
  int minutes = 60;
  std::string directory;  // line 33, where DUMMYLOK.DAT is looked for
};

inline std::string DoorSysText(const DoorSysSettings& s) {
  std::vector<std::string> lines(52, "");
  lines[0] = "COM" + std::to_string(s.port) + ":";
  lines[1] = "2400";
  lines[2] = "8";
  lines[3] = std::to_string(s.node);
  lines[4] = "2400";
  lines[9] = "JOHN CALLER";
  lines[10] = "SPRINGFIELD";
  lines[11] = "555-1212";
  lines[12] = "555-1213";
  lines[13] = "SECRET";
  lines[14] = "10";
  lines[15] = "5";
  lines[16] = "03/01/90";
  lines[18] = std::to_string(s.minutes);
  lines[19] = s.graphics ? "GR" : "NG";
  lines[20] = std::to_string(s.pageLength);
  lines[24] = "12/31/99";
  lines[27] = "0";
  lines[28] = "0";
  lines[32] = s.directory;
  lines[34] = "THE SYSOP";
  std::string text;
  for (const auto& line : lines)
    text += line + "\r\n";
  return text;
}

// In the current directory: a door configuration naming s.directory for the drop files and
// TEST BOARD, the DOOR.SYS of s, and the DUMMYLOK.DAT that DOOR.SYS sessions look for.
inline void WriteDoorSysFiles(const DoorSysSettings& s) {
  WriteBytes("door.cfg", s.directory + "\r\nTEST BOARD\r\n0\r\n");
  WriteBytes("DOOR.SYS", DoorSysText(s));
  WriteBytes("DUMMYLOK.DAT", "");
}

}  // namespace dex::testing
