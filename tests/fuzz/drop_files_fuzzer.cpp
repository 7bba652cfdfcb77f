// The drop-file readers on any bytes. Byte 0 picks the reader (its value modulo 9); the rest is
// the file:
//   0-4  the pure readers: the door configuration, PCBOARD.DAT, PCBOARD.SYS, the users-file
//        record, DOOR.SYS and DOOR32.SYS (a file that ends early is refused with the door's
//        error, a malformed DOOR32.SYS line with the one that names it; nothing else may
//        escape)
//   5    the numbers and dates the readers take out of fields
//   6-8  a whole start of the door with the bytes as DOOR.SYS, as PCBOARD.SYS (then the users
//        file), or as PCBOARD.DAT beside sound PCBoard files; the caller takes a short walk
//        through the door and hangs up.
//        Start-up may refuse a file, but no file may crash it or end it in a failure of the
//        door itself (error 5 or 7).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "kit/door32_sys.h"
#include "kit/drop_files.h"
#include "kit/session.h"
#include "tests/support/fuzz_door.h"

namespace {

using dex::fuzzing::Check;
using dex::fuzzing::NodeDir;
using dex::fuzzing::WriteBytes;

// A PCBOARD.SYS record for a caller on COM1 at 2400 with record 1 of the users file.
std::string SoundPcboardSys() {
  std::string record(dex::kPcboardSysLength, ' ');
  record[11] = 'Y';
  record.replace(13, 5, " 2400");
  record.replace(18, 5, " 2400");
  record[23] = 1;
  record[24] = 0;
  record.replace(40, 6, "SECRET");
  record.replace(84, 11, "JOHN CALLER");
  record[109] = 60;
  record[110] = 0;
  record[125] = '1';
  return record;
}

std::string SoundUserRecord() {
  std::string record(dex::kUserRecordLength, ' ');
  record.replace(25, 11, "SPRINGFIELD");
  record.replace(87, 6, "900301");
  record[107] = 10;
  record[110] = 23;
  record.replace(185, 6, "991231");
  return record;
}

// PCBOARD.DAT of version 14 naming the users file of the node directory, node 1.
std::string SoundPcboardDat() {
  std::vector<std::string> lines(91, "");
  lines[0] = "PCBoard Version 14.5";
  lines[1] = "THE SYSOP";
  lines[28] = NodeDir() + "/USERS";
  lines[89] = "-1";
  lines[90] = "1";
  std::string text;
  for (const auto& line : lines)
    text += line + "\r\n";
  return text;
}

void Door32Sys(std::string_view bytes) {
  dex::DoorSessionRecord session;
  try {
    dex::Door32Line line = dex::ApplyDoor32Sys(dex::SplitDropLines(bytes), session);
    Check(line.commType >= 0 && line.commType <= 2 && line.handle >= -1, "a line no field gives");
    Check(session.node >= 0 && session.pageLength == dex::kDoor32PageLength, "a bad default");
  } catch (const dex::Error& error) {
    std::string_view what = error.what();
    Check(what.rfind("DOOR32.SYS ", 0) == 0, "a DOOR32.SYS message that does not name the file");
    Check(error.number() == dex::kErrInputPastEnd || what.find(" line ") != what.npos,
          "a malformed DOOR32.SYS line not named");
  }
}

void PureReaders(int which, std::string_view bytes) {
  dex::DoorSessionRecord session;
  try {
    switch (which) {
      case 0:
        dex::ApplyDoorConfig(dex::SplitDropLines(bytes), session);
        Check(session.dropKind >= 0 && session.dropKind <= 2, "a drop kind other than 0, 1 or 2");
        break;
      case 1:
        dex::ApplyPcboardDat(dex::SplitDropLines(bytes), session);
        break;
      case 2:
        dex::ApplyPcboardSys(bytes, session);
        Check(session.comPort >= 0 && session.comPort <= 9, "a port no field can give");
        break;
      case 3:
        dex::ApplyUserRecord(bytes, session);
        Check(session.lastDateOn.size() == 8 && session.expirationDate.size() == 8,
              "a users-file date that is not MM/DD/YY");
        break;
      default:
        Door32Sys(bytes);
        dex::ApplyDoorSys(dex::SplitDropLines(bytes), session);
        break;
    }
  } catch (const dex::Error& error) {
    Check(error.number() == dex::kErrInputPastEnd, "a drop file refused with another error");
  }
}

void Numbers(std::string_view bytes) {
  double value = dex::NumericValue(bytes);
  Check(!std::isnan(value), "a number that is not a number");
  int16_t v16 = dex::RoundToInt16(value);
  int32_t v32 = dex::RoundToInt32(value);
  Check((v16 == v32) || v32 > INT16_MAX || v32 < INT16_MIN, "16 and 32 bits disagree");
  Check(dex::PcbDate(bytes).size() == 8, "a date that is not MM/DD/YY");
  std::vector<std::string> lines = dex::SplitDropLines(bytes);
  for (const auto& line : lines) {
    Check(line.find('\n') == std::string::npos, "a line with a line end inside");
    Check(line.find('\x1a') == std::string::npos, "a line past the end-of-file mark");
  }
}

void StartDoor(int which, std::string_view bytes) {
  using namespace dex::fuzzing;
  NodeDir();
  EmptyNodeDir();
  for (const auto& [name, content] : DatabaseFiles(SampleBoards()))
    WriteBytes(name, content);
  if (which == 6) {
    WriteBytes("door.cfg", NodeDir() + "\r\nTEST BOARD\r\n0\r\n");
    WriteBytes("DOOR.SYS", bytes);
    WriteBytes("DUMMYLOK.DAT", "");
  } else {
    WriteBytes("door.cfg", NodeDir() + "\r\nTEST BOARD\r\n1\r\n");
    if (which == 7) {
      WriteBytes("PCBOARD.DAT", SoundPcboardDat());
      WriteBytes("PCBOARD.SYS", bytes.substr(0, dex::kPcboardSysLength));
      WriteBytes("USERS", bytes.substr(std::min(bytes.size(), dex::kPcboardSysLength)));
    } else {
      WriteBytes("PCBOARD.DAT", bytes);
      WriteBytes("PCBOARD.SYS", SoundPcboardSys());
      WriteBytes("USERS", SoundUserRecord());
    }
  }
  // A short walk through the door, so that the session's values from the file (page length,
  // time, names, node) meet the browser, the help screen, the statistics and the exit.
  DoorRun run = RunDoor(".1    N.Q?.3.0", 30);
  Check(run.errorRow.empty() || (run.errorNumber != dex::kErrIllegalFunction &&
                                 run.errorNumber != dex::kErrOutOfMemory),
        "start-up failed in the door itself: " + run.errorRow);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1 || size > 16384) return 0;
  int which = data[0] % 9;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (which <= 4) {
    PureReaders(which, bytes);
  } else if (which == 5) {
    Numbers(bytes);
  } else {
    StartDoor(which, bytes);
  }
  return 0;
}
