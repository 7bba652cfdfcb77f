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
#include "kit/door32_sys.h"
#include "kit/drop_files.h"
#include "kit/leave.h"
#include "kit/output.h"
#include "kit/prompts.h"
#include "kit/session.h"
#include "kit/session_clock.h"
#include "kit/status_line.h"
#include "kit/sysop.h"

namespace dex {

namespace {

// A file of the drop directory. The configured directory has no trailing separator; the file
// layer turns DOS backslashes into separators and matches names without regard to case.
std::string DropFile(const char* name) {
  return DoorSession.dropDir + "/" + name;
}

// The first `used` lines of a drop or configuration file, read no further than they can reach;
// nullopt when the file cannot be read (or is no regular file). Throws for an over-long line.
std::optional<std::vector<std::string>> ReadDropLines(const std::string& path,
                                                      std::string_view fileName, std::size_t used) {
  std::optional<std::string> text = ReadFileStart(ResolvePath(path), DropFileReadLimit(used));
  if (!text) return std::nullopt;
  std::vector<std::string> lines = SplitDropLines(*text);
  CheckDropLineLengths(lines, fileName, used);
  return lines;
}

void ShowFailure(const std::string& before, const std::string& message, const std::string& after) {
  KitState.startupFailure = message;
  ConsoleWrite(before + message + after);
}

[[noreturn]] void EndStartup() {
  EndProgram(1);
}

// The session is still local here, so the message reaches the local screen only.
[[noreturn]] void StartupFails(const std::string& message) {
  ShowFailure("\r\n\r\n", message, "\r\n");
  EndStartup();
}

}  // namespace

std::string StartupFailureMessage() {
  return KitState.startupFailure;
}

void ConnectKit() {
  KitState.pageStop = &MoreCheck;
  KitState.sysopKey = &ServeSysopKey;
  ComSetCarrierLostHandler(&LostCarrier);
}

void ReadDoorConfig(const std::string& path) {
  KitState.startupFailure.clear();
  ConnectKit();
  // Nothing may reach the serial port before it is opened.
  DoorSession.local = 1;
  auto lines = ReadDropLines(path, "The door configuration file", kDoorConfigLines);
  if (!lines) {
    ShowFailure("\r\n\r\n", "Could Not Read " + path, "");
    WaitSecondsUnlessStopped(5);
    EndStartup();
  }
  ApplyDoorConfig(*lines, DoorSession);
}

void InitDoor() {
  DoorSessionRecord& s = DoorSession;
  s.crlf = "\r\n";
  s.warningText = "\r\nYou Have Less Than 5 Minutes Left!\r\n\r\n";
  s.expiredText = "\r\n\r\nYour Time Has Expired!\r\n";
  s.clearSequence = "\x1b[2J";
  s.lineCount = 0;
  s.warnState = 0;

  ScreenClearAll();
  ConsoleWrite(kBrightYellow);
  CursorShape(1);

  s.doorStart = s.now = SecondsNow();
  s.startClock = ClockText().substr(0, 5);

  if (s.dropKind == 1 && ReadPcboardDat() != 0) StartupFails("Could Not Read PCBOARD.DAT");
  if (ReadDropFile() != 0) {
    StartupFails(s.dropKind == 1   ? "Could Not Read PCBOARD.SYS"
                 : s.dropKind == 2 ? "Could Not Read DOOR32.SYS"
                                   : "Could Not Read DOOR.SYS");
  }

  if (s.local == 0) {
    const KitStateRecord& k = KitState;
    bool opened = k.callerLine.empty()
                      ? ComOpen(s.comPort - 1, s.portSpeed, 0, 0) == 0
                      : ComOpenNamed(k.callerLine, k.callerLineSource, s.portSpeed) == 0;
    std::string why = opened ? "" : ComOpenFailure();
    if (opened && ComSetLine(0, 8) != 0) {
      ComClose();
      opened = false;
    }
    if (!opened) {
      s.local = 1;
      StartupFails("Could Not Initialize Communications Port" + (why.empty() ? "" : ": " + why));
    }
    // The terminals that speak UTF-8 (xterm and its kind) clear without moving the cursor.
    if (ComCharset() == CallerCharset::kUtf8) s.clearSequence += "\x1b[H";
  }

  ShowStatusLine(0);
  BreakDisable();
  ClearScreen();
}

int ReadPcboardDat() {
  std::string path = DropFile("PCBOARD.DAT");
  if (FileMissing(path)) return 1;
  auto lines = ReadDropLines(path, "PCBOARD.DAT", kPcboardDatLines);
  if (!lines) return 1;
  if (!ApplyPcboardDat(*lines, DoorSession)) {
    ShowFailure("\r\n", "Wrong Version Of PCBOARD.DAT!", "\r\n");
    EndStartup();
  }
  return 0;
}

int ReadDropFile() {
  DoorSessionRecord& s = DoorSession;
  KitState.callerLine.clear();
  KitState.callerLineSource = "";
  const bool door32 = s.dropKind == 2 || (s.dropKind == 0 && FileMissing(DropFile("DOOR.SYS")) &&
                                          !FileMissing(DropFile("DOOR32.SYS")));
  if (s.dropKind == 1) {
    if (ReadPcboardSys() != 0) return 1;
    // A missing users file leaves the caller's details empty (page length 0: no page stops).
    ReadUserRecord();
  } else if (door32) {
    if (ReadDoor32Sys() != 0) return 1;
  } else {
    std::string path = DropFile("DOOR.SYS");
    if (FileMissing(path)) return 1;
    auto lines = ReadDropLines(path, "DOOR.SYS", kDoorSysLines);
    if (!lines) return 1;
    ApplyDoorSys(*lines, s);
    // A board without the lock probe file is a single-node board.
    if (FileMissing(s.usersFile + "/DUMMYLOK.DAT")) s.node = 0;
  }
  s.local = s.comPort == 0 ? 1 : 0;
  // The caller's line named outright: port 0 too is then a remote session on it.
  std::string named = GetPlatform().NamedLine();
  if (!named.empty()) {
    KitState.callerLine = named;
    KitState.callerLineSource = "DIALDEX_LINE";
    s.local = 0;
  }
  return 0;
}

int ReadDoor32Sys() {
  DoorSessionRecord& s = DoorSession;
  std::string path = DropFile("DOOR32.SYS");
  if (FileMissing(path)) return 1;
  Door32Line line;
  try {
    auto lines = ReadDropLines(path, "DOOR32.SYS", kDoor32SysLines);
    if (!lines) return 1;
    line = ApplyDoor32Sys(*lines, s);
  } catch (const Error& e) {
    StartupFails(e.what());
  }
  // Line 2 is the caller's line when it is an open socket, or an open terminal or device for a
  // serial comm type, whatever line 1 says (a package may write comm type 0 with the caller's
  // socket). DIALDEX_LINE, when set, overrides it (ReadDropFile).
  using Descriptor = Platform::Descriptor;
  Descriptor kind = line.handle >= 0 ? GetPlatform().DescriptorKind(static_cast<int>(line.handle))
                                     : Descriptor::kNotOpen;
  if (kind == Descriptor::kSocket || (line.commType == 1 && kind == Descriptor::kTerminal)) {
    KitState.callerLine = "fd:" + std::to_string(line.handle);
    KitState.callerLineSource = "DOOR32.SYS line 2";
    s.comPort = 1;
  } else if (line.commType == 0) {
    s.comPort = 0;  // a local session
  } else if (GetPlatform().NamedLine().empty()) {
    StartupFails("DOOR32.SYS line 2 (comm handle) is \"" + std::to_string(line.handle) +
                 "\", not an open socket" +
                 (line.commType == 1 ? ", terminal or device (comm type 1)" : " (comm type 2)") +
                 "; set DIALDEX_LINE to the caller's line");
  }
  return 0;
}

int ReadPcboardSys() {
  const std::string path = DropFile("PCBOARD.SYS");
  ReadOnlyFile file;
  if (FileMissing(path) || !file.Open(ResolvePath(path))) return 1;
  // Room for a byte-order mark in front, as an editor may have left one.
  std::string record(kPcboardSysLength + 3, '\0');
  long got = file.ReadAt(0, record.data(), record.size());
  record.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  ApplyPcboardSys(record, DoorSession);  // a short record is an input error
  return 0;
}

int ReadUserRecord() {
  // On a multi-node board the board and other doors keep their access to the users file: the
  // file is only ever opened for reading, which on this system denies nobody anything.
  const int32_t n = DoorSession.userRecordNumber;
  if (n < 1) return 1;  // no record to read: the caller's details stay empty
  ReadOnlyFile file;
  if (!file.Open(ResolvePath(DoorSession.usersFile))) return 1;
  std::string record(kUserRecordLength, '\0');
  long got =
      file.ReadAt(static_cast<int64_t>(n - 1) * kUserRecordLength, record.data(), record.size());
  // A users file that ends before the caller's record: empty details, as when it is missing.
  if (got != static_cast<long>(kUserRecordLength)) return 1;
  ApplyUserRecord(record, DoorSession);
  return 0;
}

}  // namespace dex
