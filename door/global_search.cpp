// The global search: the caller's search variables tested against every record of the
// database, with the caution screen, the progress marks and the abort key.
#include "door/global_search.h"

#include "base/colours.h"
#include "door/browser.h"
#include "door/door_state.h"
#include "door/search_variables.h"
#include "drivers/keys.h"
#include "kit/console.h"
#include "kit/shared_files.h"

namespace dex {

namespace {

void ShowProgressMark(const char* mark) {
  PrintColour(kBrightGreen);
  PrintText(mark, Door.BeepersOn, 0);
  PrintColour(kBrightWhite);
}

}  // namespace

void GlobalSearchAll() {
  Door.ShowCaution = 1;
  EnterSearchVariables();
  if (Door.SearchVariableCount == 0) {
    ShowNoVariables();
    return;
  }
  Door.MatchCount = 0;
  Door.ScanAborted = 0;
  const int32_t n = Door.DatabaseRecordCount;
  const int32_t quarter = n / 4;
  const int32_t half = n / 2;
  const int32_t threeQuarter = 3 * quarter;
  NewLines(2);
  PrintColour(kBrightWhite);
  PrintText("Building Index ", 0, 0);
  if (n > 0) {
    SizeList(Door.BrowseList, n);
    RecordFile database(kDatabaseFile, kListingRecordLength);
    RecordBlocks records(database);
    for (int32_t i = 1; i <= n; ++i) {
      // A record that another process holds is passed over: CurrentRecord keeps what it had.
      if (const unsigned char* bytes = records.Record(i)) {
        Door.CurrentRecord = DecodeListingRecord(bytes);
      }
      if (RecordMatchesSearchVariables(Door.CurrentRecord)) {
        ++Door.MatchCount;
        Door.BrowseList[static_cast<std::size_t>(Door.MatchCount)] = static_cast<int16_t>(i);
      }
      // One poll per record, without waiting: it keeps the clock and the sysop keys alive and
      // is the only way to stop the scan. An Esc stops it at once, not after its window.
      int key = GetKey();
      if (key == 0) key = TakeArrivingKey();
      if (key == 'A' || key == 'a' || key == kKeyEscape) {
        Door.ScanAborted = 1;
        break;
      }
      if (i % 50 == 0) PrintText(".", 0, 0);
      if (i == quarter) ShowProgressMark("1/4");
      if (i == half) ShowProgressMark("1/2");
      if (i == threeQuarter) ShowProgressMark("3/4");
    }
  }
  if (Door.ScanAborted) {
    ShowNoVariables();
    return;
  }
  Door.BrowseCount = Door.MatchCount;
  if (Door.BrowseCount > 0) {
    BrowseRecords();
  } else {
    ShowNoMatches();
  }
}

}  // namespace dex
