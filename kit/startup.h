// Door start-up from the door configuration file and the drop files.
#pragma once

#include <string>

namespace dex {

class Console;

// Reads the door configuration file (path already upper-cased and stripped of leading blanks;
// opened through the case-insensitive name lookup) into the session. When it cannot be read the
// session ends (SessionEnd, status 1, its message as the log line) after the message and a pause.
void ReadDoorConfig(Console& console, const std::string& path);

// The rest of start-up: the clocks, the local screen, the drop file of dropKind (kind 0 reads
// DOOR32.SYS when the directory holds it and no DOOR.SYS), then the caller's line (DIALDEX_LINE
// when it is set, else what the drop file says) opened, the status line and the screen. Returns
// only on success; a failure ends the session with its message on the local screen ("Could Not
// Read DOOR.SYS" ...) and as the log line, since the sysop's screen may be absent (the caller on
// stdio).
void InitDoor(Console& console);

}  // namespace dex
