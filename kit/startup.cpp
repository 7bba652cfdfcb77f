#include "kit/startup.h"

#include <optional>
#include <string_view>
#include <vector>

#include "base/colours.h"
#include "base/error.h"
#include "drivers/com.h"
#include "drivers/files.h"
#include "drivers/platform.h"
#include "drivers/screen.h"
#include "kit/console.h"
#include "kit/door32_sys.h"
#include "kit/drop_files.h"

namespace dex {

namespace {

// The caller's line when it is named outright rather than by the drop file's port: the
// DIALDEX_LINE value or a DOOR32.SYS handle as "fd:N", and which of the two. Empty: the port's
// DIALDEX_COMn.
struct NamedCallerLine {
  std::string name;
  const char* source = "";
};

// A file of the drop directory. The configured directory has no trailing separator; the file
// layer turns DOS backslashes into separators and matches names without regard to case.
std::string DropFile(const DoorSessionRecord& s, const char* name) {
  return s.dropDir + "/" + name;
}

// The first `used` lines of a drop or configuration file, read no further than they can reach;
// nullopt when the file cannot be read (or is no regular file). Throws for an over-long line.
std::optional<std::vector<std::string>> ReadDropLines(const std::string& path,
                                                      std::string_view fileName, std::size_t used) {
  std::optional<std::string> text = ReadFileStart(path, DropFileReadLimit(used));
  if (!text) return std::nullopt;
  std::vector<std::string> lines = SplitDropLines(*text);
  CheckDropLineLengths(lines, fileName, used);
  return lines;
}

void ShowFailure(Console& console, const std::string& before, const std::string& message,
                 const std::string& after) {
  console.ConsoleWrite(before + message + after);
}

// The session is still local here, so the message reaches the local screen only; the BBS's log
// gets it too, with `why` (the path looked in and the system's reason) when there is one.
[[noreturn]] void StartupFails(Console& console, const std::string& message,
                               const std::string& why = {}) {
  ShowFailure(console, "\r\n\r\n", message, "\r\n");
  throw SessionEnd{1, why.empty() ? message : message + ": " + why};
}

// A drop file that cannot be read: the start-up's "Could Not Read ..." (kErrFileNotFound). A
// file that is there but damaged throws an error of its own number, which the fatal-error
// handler shows.
[[noreturn]] void CannotRead(const std::string& path) {
  std::string why = WhyUnreadable(path);
  throw Error(kErrFileNotFound, why.empty() ? ResolvePath(path) + ": cannot be read" : why);
}

bool IsCannotRead(const Error& e) {
  return e.number() == kErrFileNotFound;
}

void ReadPcboardDat(Console& console) {
  DoorSessionRecord& s = console.DoorSession;
  std::string path = DropFile(s, "PCBOARD.DAT");
  auto lines = ReadDropLines(path, "PCBOARD.DAT", kPcboardDatLines);
  if (!lines) CannotRead(path);
  if (!ApplyPcboardDat(*lines, s)) {
    ShowFailure(console, "\r\n", "Wrong Version Of PCBOARD.DAT!", "\r\n");
    throw SessionEnd{1, "Wrong Version Of PCBOARD.DAT!"};
  }
}

void ReadPcboardSys(DoorSessionRecord& s) {
  const std::string path = DropFile(s, "PCBOARD.SYS");
  ReadOnlyFile file;
  if (!file.Open(path)) CannotRead(path);
  // Room for a byte-order mark in front, as an editor may have left one.
  std::string record(kPcboardSysLength + 3, '\0');
  long got = file.ReadAt(0, record.data(), record.size());
  record.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  ApplyPcboardSys(record, s);  // a short record is an input error
}

// The caller's record of PCBoard's users file. A missing users file, or one that ends before
// the caller's record, leaves the caller's details empty (page length 0: no page stops).
void ReadUserRecord(DoorSessionRecord& s) {
  // On a multi-node board the board and other doors keep their access to the users file: the
  // file is only ever opened for reading, which on this system denies nobody anything.
  const int32_t n = s.userRecordNumber;
  if (n < 1) return;  // no record to read: the caller's details stay empty
  ReadOnlyFile file;
  if (!file.Open(s.usersFile)) return;
  std::string record(kUserRecordLength, '\0');
  long got =
      file.ReadAt(static_cast<int64_t>(n - 1) * kUserRecordLength, record.data(), record.size());
  if (got != static_cast<long>(kUserRecordLength)) return;
  ApplyUserRecord(record, s);
}

// DOOR32.SYS into the session, and the caller's line its handle names. Ends the session itself
// with a message naming the line for a missing or malformed line, and for comm type 1 or 2
// without a line to take when DIALDEX_LINE is not set.
NamedCallerLine ReadDoor32Sys(Console& console) {
  DoorSessionRecord& s = console.DoorSession;
  Platform& platform = console.platform();
  std::string path = DropFile(s, "DOOR32.SYS");
  Door32Line line;
  try {
    auto lines = ReadDropLines(path, "DOOR32.SYS", kDoor32SysLines);
    if (!lines) CannotRead(path);
    line = ApplyDoor32Sys(*lines, s);
  } catch (const Error& e) {
    if (IsCannotRead(e)) throw;
    StartupFails(console, e.what());
  }
  // Line 2 is the caller's line when it is an open socket, or an open terminal or device for a
  // serial comm type, whatever line 1 says (a package may write comm type 0 with the caller's
  // socket). DIALDEX_LINE, when set, overrides it (ReadDropFile).
  using Descriptor = Platform::Descriptor;
  Descriptor kind = line.handle >= 0 ? platform.DescriptorKind(static_cast<int>(line.handle))
                                     : Descriptor::kNotOpen;
  NamedCallerLine named;
  if (kind == Descriptor::kSocket || (line.commType == 1 && kind == Descriptor::kTerminal)) {
    named = {"fd:" + std::to_string(line.handle), "DOOR32.SYS line 2"};
    s.comPort = 1;
  } else if (line.commType == 0) {
    s.comPort = 0;  // a local session
  } else if (platform.NamedLine().empty()) {
    StartupFails(console,
                 "DOOR32.SYS line 2 (comm handle) is \"" + std::to_string(line.handle) +
                     "\", not a connected socket" +
                     (line.commType == 1 ? " or a terminal (comm type 1)" : " (comm type 2)") +
                     "; set DIALDEX_LINE to the caller's line");
  }
  return named;
}

// The drop file of dropKind, then the caller's line: DIALDEX_LINE when it is set, else what
// the drop file says.
NamedCallerLine ReadDropFile(Console& console) {
  DoorSessionRecord& s = console.DoorSession;
  NamedCallerLine named;
  // DOOR.SYS is read once: drop-file kind 0 takes DOOR32.SYS only when it cannot be read.
  const std::string doorSysPath = DropFile(s, "DOOR.SYS");
  std::optional<std::vector<std::string>> doorSys;
  if (s.dropKind != 1 && s.dropKind != 2)
    doorSys = ReadDropLines(doorSysPath, "DOOR.SYS", kDoorSysLines);
  const bool door32 =
      s.dropKind == 2 || (s.dropKind == 0 && !doorSys && !FileMissing(DropFile(s, "DOOR32.SYS")));
  if (s.dropKind == 1) {
    ReadPcboardSys(s);
    ReadUserRecord(s);
  } else if (door32) {
    named = ReadDoor32Sys(console);
  } else {
    if (!doorSys) CannotRead(doorSysPath);
    ApplyDoorSys(*doorSys, s);
    // A board without the lock probe file is a single-node board.
    if (FileMissing(s.usersFile + "/DUMMYLOK.DAT")) s.node = 0;
  }
  s.local = s.comPort == 0 ? 1 : 0;
  // The caller's line named outright: port 0 too is then a remote session on it.
  std::string fromSetting = console.platform().NamedLine();
  if (!fromSetting.empty()) {
    named = {fromSetting, "DIALDEX_LINE"};
    s.local = 0;
  }
  return named;
}

}  // namespace

void ReadDoorConfig(Console& console, const std::string& path) {
  // Nothing may reach the serial port before it is opened.
  console.DoorSession.local = 1;
  auto lines = ReadDropLines(path, "The door configuration file", kDoorConfigLines);
  if (!lines) {
    const std::string message = "Could Not Read " + path;
    const std::string why = WhyUnreadable(path);
    ShowFailure(console, "\r\n\r\n", message, "");
    console.WaitSecondsUnlessStopped(5);
    throw SessionEnd{1, why.empty() ? message : message + ": " + why};
  }
  ApplyDoorConfig(*lines, console.DoorSession);
}

void InitDoor(Console& console) {
  DoorSessionRecord& s = console.DoorSession;
  ScreenModel& screen = console.screen();
  s.crlf = "\r\n";
  s.warningText = "\r\nYou Have Less Than 5 Minutes Left!\r\n\r\n";
  s.expiredText = "\r\n\r\nYour Time Has Expired!\r\n";
  s.clearSequence = "\x1b[2J";
  s.lineCount = 0;
  s.warnState = 0;

  screen.ScreenClearAll();
  console.ConsoleWrite(kBrightYellow);
  screen.CursorShape(1);

  s.doorStart = s.now = console.SecondsNow();
  s.startClock = console.ClockText().substr(0, 5);

  if (s.dropKind == 1) {
    try {
      ReadPcboardDat(console);
    } catch (const Error& e) {
      if (!IsCannotRead(e)) throw;
      StartupFails(console, "Could Not Read PCBOARD.DAT", e.what());
    }
  }
  NamedCallerLine named;
  try {
    named = ReadDropFile(console);
  } catch (const Error& e) {
    if (!IsCannotRead(e)) throw;
    StartupFails(console,
                 s.dropKind == 1   ? "Could Not Read PCBOARD.SYS"
                 : s.dropKind == 2 ? "Could Not Read DOOR32.SYS"
                                   : "Could Not Read DOOR.SYS",
                 e.what());
  }

  Platform& platform = console.platform();
  if (s.local == 1) {
    // A local session is the sysop at a terminal: standard input that is a socket, a pipe or
    // /dev/null is the caller's connection, and the sysop's keys and shell must not be theirs.
    // Nothing goes to standard output, which may be the caller's line too.
    const std::string noTerminal = platform.WhyNoSysopTerminal();
    if (!noTerminal.empty()) {
      throw SessionEnd{1, "the drop file names no port (a local session), but " + noTerminal +
                              ": a local session is the sysop at a terminal; when the BBS starts "
                              "the door with the caller on standard input and output, set "
                              "DIALDEX_LINE=stdio"};
    }
    platform.Log("local session: the keyboard of this terminal is the sysop's");
  }

  if (s.local == 0) {
    SerialPort& line = console.line();
    try {
      if (named.name.empty()) {
        line.ComOpen(s.comPort - 1, s.portSpeed, 0, 0);
      } else {
        line.ComOpenNamed(named.name, named.source, s.portSpeed);
      }
      try {
        line.ComSetLine(0, 8);
      } catch (const Error&) {
        line.ComClose();
        throw Error(kErrDeviceUnavailable, "");  // the speed's reason has never been shown
      }
    } catch (const Error& e) {
      s.local = 1;
      const std::string why = e.what();
      StartupFails(console,
                   "Could Not Initialize Communications Port" + (why.empty() ? "" : ": " + why));
    }
    // The terminals that speak UTF-8 (xterm and its kind) clear without moving the cursor.
    if (line.ComCharset() == CallerCharset::kUtf8) s.clearSequence += "\x1b[H";
  }

  console.ShowStatusLine(0);
  console.BreakDisable();
  console.ClearScreen();
}

}  // namespace dex
