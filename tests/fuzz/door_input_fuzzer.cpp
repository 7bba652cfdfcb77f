// The caller's byte stream into a running door: the whole door over the fake platform, on a sound
// database, with the input as everything the caller types. Byte 0 picks how the bytes arrive
// (bits 0-1: all at once or spaced out), the colour mode (bit 2) and whether the sysop joins in
// (bit 3: bytes F0h-FAh are then the sysop's keys, see SysopKeyOf), whether the statistics
// report and the welcome screen are there (bit 4) and whether a build is under way (bit 5: the
// update flag is up) and the caller's page length and time (bits 6-7: 23 lines and an hour; no
// page stops; 2 lines and 6 minutes, so the warning comes soon; 1 line and 1 minute); the rest
// is the typing.
// No input may crash the door, make it spin or hang, or reach its fatal-error handler: with
// sound files the caller's keys alone never make an error. Unless the sysop joins in, the
// session also ends soon after the hang-up or the end of the caller's time.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/support/fuzz_door.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace dex::fuzzing;
  if (size < 1 || size > 4096) return 0;
  NodeDir();
  EmptyNodeDir();
  for (const auto& [name, bytes] : DatabaseFiles(SampleBoards()))
    WriteBytes(name, bytes);
  static constexpr int kPageLengths[] = {23, 0, 2, 1}, kMinutes[] = {60, 60, 6, 1};
  WriteDoorSysSession((data[0] & 4) == 0, kPageLengths[data[0] >> 6], kMinutes[data[0] >> 6]);
  if (data[0] & 0x10) WriteReportAndWelcome();
  if (data[0] & 0x20) WriteBytes(dex::kUpdateFlagFile, dex::UpdateFlagText());
  std::string_view keys(reinterpret_cast<const char*>(data) + 1, size - 1);
  DoorRun run = RunDoor(keys, TypingGap(data[0]), (data[0] & 8) != 0);
  Check(run.errorRow.empty(),
        "the caller's typing reached the fatal-error handler: " + run.errorRow);
  Check(run.status == 0, "the door ended with status " + std::to_string(run.status));
  if ((data[0] & 8) == 0) CheckSessionEndedInTime(run, kMinutes[data[0] >> 6]);
  return 0;
}
