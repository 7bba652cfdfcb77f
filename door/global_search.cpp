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
  PrintText(mark, BeepersOn, 0);
  PrintColour(kBrightWhite);
}

}  // namespace

void GlobalSearchAll() {
  ShowCaution = 1;
  EnterSearchVariables();
  if (SearchVariableCount == 0) {
    ShowNoVariables();
    return;
  }
  MatchCount = 0;
  ScanAborted = 0;
  const int32_t n = DatabaseRecordCount;
  const int32_t quarter = n / 4;
  const int32_t half = n / 2;
  const int32_t threeQuarter = 3 * quarter;
  NewLines(2);
  PrintColour(kBrightWhite);
  PrintText("Building Index ", 0, 0);
  if (n > 0) {
    SizeList(BrowseList, n);
    RecordFile database(kDatabaseFile, kListingRecordLength);
    unsigned char buffer[kListingRecordLength];
    for (int32_t i = 1; i <= n; ++i) {
      // A record that another process holds is passed over: CurrentRecord keeps what it had.
      if (database.ReadRecord(i, buffer)) CurrentRecord = DecodeListingRecord(buffer);
      if (RecordMatchesSearchVariables(CurrentRecord)) {
        ++MatchCount;
        BrowseList[static_cast<std::size_t>(MatchCount)] = static_cast<int16_t>(i);
      }
      // One poll per record, without waiting: it keeps the clock and the sysop keys alive and
      // is the only way to stop the scan.
      const int key = GetKey();
      if (key == 'A' || key == 'a' || key == kKeyEscape) {
        ScanAborted = 1;
        break;
      }
      if (i % 50 == 0) PrintText(".", 0, 0);
      if (i == quarter) ShowProgressMark("1/4");
      if (i == half) ShowProgressMark("1/2");
      if (i == threeQuarter) ShowProgressMark("3/4");
    }
  }
  if (ScanAborted) {
    ShowNoVariables();
    return;
  }
  BrowseCount = MatchCount;
  if (BrowseCount > 0) {
    BrowseRecords();
  } else {
    ShowNoMatches();
  }
}

}  // namespace dex
