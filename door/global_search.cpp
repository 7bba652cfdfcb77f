// The global search: the caller's search variables tested against every record of the
// database, with the caution screen, the progress marks and the abort key.
#include "door/global_search.h"

#include <vector>

#include "base/colours.h"
#include "door/database.h"
#include "door/print_helpers.h"
#include "drivers/keys.h"
#include "kit/shared_files.h"

namespace dex {

namespace {

void ShowProgressMark(DoorIo& io, const char* mark) {
  io.PrintColour(kBrightGreen);
  io.PrintText(mark, io.BeepersOn, 0);
  io.PrintColour(kBrightWhite);
}

}  // namespace

SearchOutcome GlobalSearchAll(DoorIo& io, int32_t DatabaseRecordCount,
                              const BoardServices& services) {
  const SearchVariableSet variables = EnterSearchVariables(io, true);
  if (variables.SearchVariableCount == 0) {
    return SearchOutcome::Because(SearchOutcome::Why::kNoVariablesGiven);
  }
  int32_t MatchCount = 0;
  const int32_t n = DatabaseRecordCount;
  const int32_t quarter = n / 4;
  const int32_t half = n / 2;
  const int32_t threeQuarter = 3 * quarter;
  io.NewLines(2);
  io.PrintColour(kBrightWhite);
  io.PrintText("Building Index ", 0, 0);
  std::vector<int16_t> found(1, 0);
  if (n > 0) {
    found.resize(static_cast<std::size_t>(n) + 1);
    RecordFile database(kDatabaseFile, kListingRecordLength);
    RecordBlocks records(database);
    ListingRecord CurrentRecord;
    for (int32_t i = 1; i <= n; ++i) {
      // A record that another process holds is passed over: the record keeps what it had.
      if (const unsigned char* bytes = records.Record(i))
        CurrentRecord = DecodeListingRecord(bytes);
      if (BoardMatchesSearchVariables(CurrentRecord, i, services, variables)) {
        found[static_cast<std::size_t>(++MatchCount)] = static_cast<int16_t>(i);
      }
      // One poll per record, without waiting: it keeps the clock and the sysop keys alive and
      // is the only way to stop the scan. An Esc stops it at once, not after its window.
      Key key = io.GetKey();
      if (key.Idle()) key = io.TakeArrivingKey();
      if (key.Is('A') || key.Is('a') || key.Is(kKeyEscape)) {
        return SearchOutcome::Because(SearchOutcome::Why::kScanAborted);
      }
      if (i % 50 == 0) io.PrintText(".", 0, 0);
      if (i == quarter) ShowProgressMark(io, "1/4");
      if (i == half) ShowProgressMark(io, "1/2");
      if (i == threeQuarter) ShowProgressMark(io, "3/4");
    }
  }
  return SearchOutcome::Found(std::move(found), MatchCount);
}

}  // namespace dex
