// Door start-up from the door configuration file and the drop files.
#pragma once

#include <string>

namespace dex {

// Links the kit's lower files to its upper ones: the page stop that NewLines runs (MoreCheck),
// the sysop's keys that GetKey serves (ServeSysopKey) and the serial driver's carrier-loss exit
// (LostCarrier). ReadDoorConfig does it first; a session set up by hand (tests) calls it.
void ConnectKit();

// Reads the door configuration file (path already upper-cased and stripped of leading blanks;
// opened through the case-insensitive name lookup). Ends the program itself when it fails.
void ReadDoorConfig(const std::string& path);
void InitDoor();  // returns only on success
int ReadPcboardDat();
// The drop file of dropKind (kind 0 reads DOOR32.SYS when the directory holds it and no
// DOOR.SYS), then the caller's line: DIALDEX_LINE when it is set, else what the drop file says.
int ReadDropFile();
// DOOR32.SYS into the session, and the caller's line its handle names. Ends the program itself
// with a message naming the line for a missing or malformed line, and for comm type 1 or 2
// without a line to take when DIALDEX_LINE is not set.
int ReadDoor32Sys();
int ReadPcboardSys();
int ReadUserRecord();

// The last start-up failure message shown on the local screen ("Could Not Read DOOR.SYS" ...),
// or empty. main prints it on stderr as well once the terminal is restored, since the sysop's
// screen may be absent (the caller on stdio).
std::string StartupFailureMessage();

}  // namespace dex
