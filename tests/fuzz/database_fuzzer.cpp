// The database and index readers: the door over the fake platform on a database whose files the
// input replaces, browsed and searched by the caller's keys.
// Byte 0: bits 0-1 the number of replaced files (0-3), bits 2-3 how the keys arrive, bits 4-5
// the sound database the files are taken from (eight boards, one, forty-five, none). Then for
// each replaced file: one byte naming it (modulo 12: dialdex.rnd, areacode.idx, the eight class
// indexes in build order, the statistics report, the welcome screen), a 16-bit length (low byte
// first) and that many bytes. The rest is what
// the caller types. The other files stay those of a sound eight-board database.
// Damaged files may end the door through its fatal-error handler with the error of the read that
// failed; none may crash it, make it read outside a buffer, spin, or end it in a failure of the
// door itself (error 5 or 7).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "tests/support/fuzz_door.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace dex::fuzzing;
  if (size < 1 || size > 32768) return 0;
  NodeDir();
  EmptyNodeDir();
  static const std::vector<dex::ListingRecord> kBases[] = {
      SampleBoards(), ManyBoards(1), ManyBoards(45), {}};
  auto files = DatabaseFiles(kBases[(data[0] >> 4) & 3]);
  files.emplace_back(dex::kReportFile, "PCBOARD STATISTICS\r\n");
  files.emplace_back("welcome", "Welcome!\r\n");
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  int replaced = data[0] & 3;
  for (int i = 0; i < replaced && rest.size() >= 3; ++i) {
    std::size_t which = static_cast<unsigned char>(rest[0]) % files.size();
    std::size_t length =
        static_cast<unsigned char>(rest[1]) | (static_cast<unsigned char>(rest[2]) << 8);
    rest.remove_prefix(3);
    length = std::min(length, rest.size());
    files[which].second = std::string(rest.substr(0, length));
    rest.remove_prefix(length);
  }
  for (const auto& [name, bytes] : files)
    WriteBytes(name, bytes);
  WriteDoorSysSession(true);
  DoorRun run = RunDoor(rest, TypingGap(data[0] >> 2));
  Check(run.errorRow.empty() || (run.errorNumber != dex::kErrIllegalFunction &&
                                 run.errorNumber != dex::kErrOutOfMemory),
        "damaged files made the door fail in itself: " + run.errorRow);
  CheckSessionEndedInTime(run, 60);
  return 0;
}
