// What the door's fuzz targets share: a node directory of their own, a small database written
// with the listing codecs, the drop files of a caller on COM1, and one whole run of the door over
// the fake platform that is sure to end.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "door/startup.h"
#include "drivers/com.h"
#include "drivers/key_decoder.h"
#include "drivers/keys.h"
#include "drivers/screen.h"
#include "kit/console.h"
#include "kit/session.h"
#include "listing/formats.h"
#include "listing/modem_classes.h"
#include "tests/support/database.h"
#include "tests/support/door_sys.h"
#include "tests/support/fake_platform.h"
#include "tests/support/files.h"
#include "tests/support/screens.h"

namespace dex::fuzzing {

// Stops the fuzzer with a report: libFuzzer keeps the input that got here.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void Check(bool ok, const std::string& what) {
  if (!ok) Fail(what);
}

// The status a run ends with when the harness ends it: a local session (no line open, so the
// caller's hang-up cannot end it) still waiting for the sysop well after the input is over.
inline constexpr int kEndedByHarness = 99;

// A fake platform that will not let a run go on for ever: the door that keeps calling the
// platform without its clock moving is spinning, and one still running a simulated day after
// the caller hung up will not end by itself.
class BoundedPlatform : public testing::FakePlatform {
 public:
  int64_t inputEndMillis = 0;  // the caller hangs up here

  int KeyboardPeek() override {
    Tick();
    return FakePlatform::KeyboardPeek();
  }
  int64_t MonotonicMillis() override {
    Tick();
    return FakePlatform::MonotonicMillis();
  }
  void WaitForInput(LineDevice* device, int millis) override {
    Tick();
    if (device != nullptr) {
      FakePlatform::WaitForInput(device, millis);
      return;
    }
    // No line open: only the keyboard can wake the door, whatever the caller's line does.
    if (clock > inputEndMillis + kLocalGraceMillis) throw SessionEnd{kEndedByHarness, {}};
    if (FakePlatform::KeyboardPeek() != 0) return;
    waitedMillis += millis;
    clock += millis;
    Deliver();
  }
  void Sleep(int millis) override {
    Tick();
    FakePlatform::Sleep(millis);
  }

 private:
  static constexpr long kCallsWithoutTime = 2'000'000;
  static constexpr int64_t kLocalGraceMillis = 10 * 60 * 1000;
  static constexpr int64_t kRemoteGraceMillis = 24LL * 3600 * 1000;
  int64_t lastClock_ = -1;
  long sameClockCalls_ = 0;

  void Tick() {
    if (clock != lastClock_) {
      lastClock_ = clock;
      sameClockCalls_ = 0;
    } else if (++sameClockCalls_ > kCallsWithoutTime) {
      Fail("the door spins: the platform is called over and over while no time passes");
    }
    if (clock > inputEndMillis + kRemoteGraceMillis) {
      Fail("the door is still running a day after the caller hung up");
    }
  }
};

using testing::DatabaseFiles;
using testing::MakeRecord;
using testing::ReadBytes;
using testing::SampleBoards;
using testing::WriteBytes;

// The node directory of this process: made once, entered, and emptied before every run.
inline const std::string& NodeDir() {
  static const std::string& dir = *new std::string([] {
    std::string pattern = (std::filesystem::temp_directory_path() / "dialdex-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a node directory");
    std::filesystem::current_path(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::current_path("/", ignored);
      std::filesystem::remove_all(NodeDir(), ignored);
    });
    return pattern;
  }());
  return dir;
}

inline void EmptyNodeDir() {
  for (const auto& entry : std::filesystem::directory_iterator(NodeDir())) {
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

// A database of n boards in phone order over a few area codes, for walks long enough to jump.
inline std::vector<ListingRecord> ManyBoards(int n) {
  static const char* kBauds[] = {"12/24/96-HAY", "3/12/24",   "24 MNP",    "12/24/96-USR",
                                 "24/96-MIC",    "24/96-EVI", "24/96-TEL", "24/96/32"};
  std::vector<ListingRecord> boards;
  for (int i = 0; i < n; ++i) {
    std::string phone = "(" + std::to_string(201 + i / 12) + ")555-" + std::to_string(1000 + i);
    std::string name = "BOARD " + std::to_string(i + 1) + " / SYSOP " + std::to_string(i + 1);
    boards.push_back(MakeRecord(phone, name, i % 3 ? "24 HRS" : "NIGHTS  FILES", kBauds[i % 8]));
  }
  return boards;
}

// The statistics report and the welcome screen the door shows when they are there: long enough
// for the More prompt, with the colour codes and the Ctrl-Z of such files.
inline void WriteReportAndWelcome() {
  std::string report = "\x1b[0;1;33m          PCBOARD STATISTICS\r\n";
  for (int i = 1; i <= 30; ++i)
    report += "  Area code " + std::to_string(200 + i) + " ....... " + std::to_string(i) + "\r\n";
  WriteBytes(kReportFile, report + "\x1a");
  WriteBytes("welcome",
             "\x1b[2J\x1b[1;36mWelcome to the listing door!\r\n\tTabs\x07 and bells\r\n");
}

// The door configuration and a DOOR.SYS for a caller on COM1 of node 1, by default with an hour
// left and pages of 23 lines.
inline void WriteDoorSysSession(bool graphics, int pageLength = 23, int minutes = 60) {
  testing::WriteDoorSysFiles(
      {.graphics = graphics, .pageLength = pageLength, .minutes = minutes, .directory = NodeDir()});
}

// Every file of the node directory with its bytes.
inline std::map<std::string, std::string> NodeFiles() {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(NodeDir()))
    files[entry.path().filename().string()] = ReadBytes(entry.path().string());
  return files;
}

// The door only reads the database, the drop files and the sysop's files: after a run they are
// all still there, byte for byte, and the only file it may leave is its node-in-use flag.
inline void CheckNodeFilesKept(const std::map<std::string, std::string>& before) {
  auto after = NodeFiles();
  for (const auto& [name, bytes] : before) {
    if (name.rfind(kNodeFlagPrefix, 0) == 0) continue;
    auto it = after.find(name);
    Check(it != after.end(), "the door removed " + name);
    Check(it->second == bytes, "the door changed " + name);
  }
  for (const auto& [name, bytes] : after) {
    Check(before.count(name) != 0 || name.rfind(kNodeFlagPrefix, 0) == 0,
          "the door left a file of its own: " + name);
  }
}

// How the caller's bytes arrive: all at once, or one at a time with this many milliseconds
// between them (the slowest lets the inactivity guard and the time limit come into play).
inline int64_t TypingGap(uint8_t choice) {
  static constexpr int64_t kGaps[] = {0, 30, 700, 4000};
  return kGaps[choice & 3];
}

struct DoorRun {
  int status = -1;
  std::string received;      // what the caller's line carried
  std::string errorRow;      // row 2 of the local screen when the fatal-error handler ran, else ""
  int errorNumber = 0;       // the number that row shows
  int64_t hangUpMillis = 0;  // when the caller hung up
  int64_t endMillis = 0;     // the fake clock when the door ended
};

// A remote caller's session ends soon after the caller hangs up, and soon after the time limit
// runs out while the caller is still there (only the sysop can give time back).
inline void CheckSessionEndedInTime(const DoorRun& run, int minutes) {
  constexpr int64_t kGraceMillis = 5 * 60 * 1000;
  const int64_t limit = std::min<int64_t>(run.hangUpMillis, minutes * 60'000LL) + kGraceMillis;
  Check(run.endMillis <= limit, "the door ended at " + std::to_string(run.endMillis) +
                                    " ms, the caller hung up at " +
                                    std::to_string(run.hangUpMillis) + " ms with " +
                                    std::to_string(minutes) + " minutes to spend");
}

// The sysop's key a byte of 0xF0-0xFA stands for when the sysop joins in (a run's
// `sysopKeys`): the shell, chat, the status pages, time added and taken, the throw-back and
// the local Escape. 0 for any other byte, which stays the caller's.
inline int SysopKeyOf(unsigned char byte) {
  static constexpr int kKeys[] = {kKeyF5, kKeyF10,  kKeyCtrlF10, kKeyHome, kKeyEnd, kKeyPgDn,
                                  kKeyUp, kKeyDown, kKeyF8,      0,        kKeyPgUp};
  if (byte < 0xF0 || byte > 0xFA) return 0;
  int key = kKeys[byte - 0xF0];
  return key == 0 ? kBiosWordEscape : BiosWordOfExtended(key);
}

// One whole run of the door on the files already in the node directory: the caller types
// `keys` (one byte every `gap` milliseconds) and hangs up a little after the last one, so the
// door has to end; it must leave the files of the node directory as they were (see
// CheckNodeFilesKept). With `sysopKeys`, bytes 0xF0-0xFA are the sysop's keys (SysopKeyOf) at
// their moment instead. The run ends as a session does; anything escaping is a finding.
inline DoorRun RunDoor(std::string_view keys, int64_t gap, bool sysopKeys = false) {
  BoundedPlatform platform;
  ScreenModel screen;
  SerialPort line(platform);
  Console console(platform, line, screen);
  Session session(console);
  int64_t at = 0;
  std::string now;
  for (char key : keys) {
    at += gap;
    int sysop = sysopKeys ? SysopKeyOf(static_cast<unsigned char>(key)) : 0;
    if (sysop != 0) {
      platform.SysopPressesAt(at, sysop);
    } else if (gap == 0) {
      now += key;
    } else {
      platform.CallerSendsAt(at, std::string(1, key));
    }
  }
  platform.CallerSends(now);
  platform.inputEndMillis = at + 2000;
  platform.CallerHangsUpAt(platform.inputEndMillis);

  const auto filesBefore = NodeFiles();
  DoorRun run;
  run.status = RunDialdex(session, "door.cfg").status;
  run.received = platform.CallerReceived();
  run.hangUpMillis = platform.inputEndMillis;
  run.endMillis = platform.clock;
  // DEX_FUZZ_SHOW=1 shows what the caller saw and how the run ended, to study an input.
  if (const char* show = std::getenv("DEX_FUZZ_SHOW"); show != nullptr && *show == '1') {
    std::fwrite(run.received.data(), 1, run.received.size(), stderr);
    std::fprintf(stderr, "\n[status %d, clock %lld ms, screen row 2: %s]\n", run.status,
                 static_cast<long long>(platform.clock), screen.RowText(2).c_str());
  }
  std::string row = screen.RowText(2);
  const std::string& handler = testing::screens::kFatalErrorText;
  if (row.rfind(handler, 0) == 0) {
    run.errorRow = row;
    run.errorNumber = std::atoi(row.c_str() + handler.size());
  }
  CheckNodeFilesKept(filesBefore);
  return run;
}

}  // namespace dex::fuzzing
