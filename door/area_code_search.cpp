// The primary search menu and the area-code search: the code typed by the caller, its run of
// records found through areacode.idx, and the area-code menu over that run.
#include "door/area_code_search.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/colours.h"
#include "base/text.h"
#include "door/class_search.h"
#include "door/door_state.h"
#include "door/global_search.h"
#include "door/print_helpers.h"
#include "door/search_variables.h"
#include "kit/console.h"
#include "kit/prompts.h"
#include "kit/shared_files.h"
#include "listing/modem_classes.h"

namespace dex {

namespace {

// Area-code menu choice k (2 to 9) is the class k - 2, in the order of the class table.
const ModemClass& ClassOfAreaCodeChoice(int k) {
  return kModemClasses[static_cast<std::size_t>(k - 2)];
}

void ShowAreaCodeNotice(const std::string& text) {
  NewLines(1);
  PrintColour(kBrightRed);
  PrintCentered(text);
  PauseForKey();
}

// Number of records in the range, 0 when it is empty.
int32_t RangeSize() {
  return Door.RangeLast >= Door.RangeFirst ? Door.RangeLast - Door.RangeFirst + 1 : 0;
}

// The range's record numbers into list slots 1 ... RangeSize(); returns that size.
int32_t FillFromRange(std::vector<int16_t>& list) {
  const int32_t n = RangeSize();
  SizeList(list, n);
  for (int32_t k = 1; k <= n; ++k)
    list[static_cast<std::size_t>(k)] = static_cast<int16_t>(Door.RangeFirst + k - 1);
  return n;
}

// An entry's first record. Record numbers run from 1 to 32,767, so a stored number of 32,768 or
// more (negative as a 16-bit number) lies past the end of any database.
int32_t FirstRecordOf(const unsigned char* entry) {
  return static_cast<uint16_t>(DecodeAreaCodeEntry(entry).firstRecord);
}

// Finds the first areacode.idx entry of `code` and sets SelectedAreaCode, RangeFirst and
// RangeLast. The range is kept within the database: an entry that names records past its end
// (or before record 1) is cut to the records that exist.
void LookUpAreaCode(const std::string& code) {
  Door.SelectedAreaCode.clear();
  if (Door.AreaCodeIndexCount <= 0) return;
  RecordFile index(kAreaCodeIndexFile, kAreaCodeEntryLength);
  // An entry whose read another process blocks keeps the entry read before it.
  unsigned char entry[kAreaCodeEntryLength] = {};
  for (int32_t i = 1; i <= Door.AreaCodeIndexCount; ++i) {
    if (i % kGuardInterval == 0) CheckGuards();
    index.ReadRecord(i, entry);
    const AreaCodeEntry current = DecodeAreaCodeEntry(entry);
    if (std::memcmp(current.areaCode.data(), code.data(), 3) != 0) continue;
    Door.SelectedAreaCode = code;
    Door.RangeFirst = FirstRecordOf(entry);
    if (i == Door.AreaCodeIndexCount) {
      Door.RangeLast = Door.DatabaseRecordCount;
    } else {
      index.ReadRecord(i + 1, entry);
      Door.RangeLast = FirstRecordOf(entry) - 1;
    }
    Door.RangeFirst = std::max<int32_t>(Door.RangeFirst, 1);
    Door.RangeLast = std::min<int32_t>(Door.RangeLast, Door.DatabaseRecordCount);
    return;
  }
}

void DrawAreaCodeSearchMenu() {
  const std::string& code = Door.SelectedAreaCode;
  ClearScreen();
  PrintColour(kBrightGreen);
  PrintCentered("SEARCH MENU - (" + code + ") BOARDS");
  NewLines(1);
  PrintColour(kWhite);
  PrintCentered("[There are " + std::to_string(RangeSize()) + " (" + code + ") PCBoards]");
  PrintRule();
  NewLines(1);
  PrintColour(kBrightWhite);
  PrintText("Search (" + code + ") For:", 0, 1);
  NewLines(1);
  PrintColour(kBrightMagenta);
  PrintItem(20, "1 - All Records in (" + code + ")");
  for (int i = 2; i <= 9; ++i) {
    PrintColour(i % 2 ? kBrightMagenta : kBrightYellow);
    PrintItem(20, std::to_string(i) + " - " + ClassOfAreaCodeChoice(i).menuText);
  }
  PrintColour(kBrightYellow);
  PrintItem(20, "G - Global Variables");
  PrintColour(kBrightBlue);
  PrintItem(20, "0 - Exit (" + code + ") Search");
  NewLines(1);
  PrintRule();
  NewLines(1);
  PrintColour(kBrightCyan);
  PromptCentered("Press Your Choice for (" + code + ") Search: ");
}

// The records of the range whose baudSupport holds `pattern`, scanned into BrowseList.
void FilterRangeByBaud(const std::string& pattern) {
  ShowBuildingIndex();
  const int32_t n = FillFromRange(Door.CandidateList);
  // The pattern is searched in the 17 bytes of baudSupport as stored, padding included.
  KeepMatchingCandidates(
      n,
      [](const ListingRecord& record, const void* key) {
        return BaudFieldHas(record, *static_cast<const std::string*>(key));
      },
      &pattern);
}

// The menu over the records of SelectedAreaCode (RangeFirst ... RangeLast), until 0 or Escape.
void AreaCodeSearchMenu() {
  RunSearchMenu(DrawAreaCodeSearchMenu, "0123456789Gg", [](int key) {
    if (key == '1') {
      ShowBuildingIndex();
      const int32_t n = FillFromRange(Door.BrowseList);
      if (n > 0) {
        Door.BrowseCount = n;
        Door.MatchesFound = 1;
      }
    } else if (key >= '2' && key <= '9') {
      Door.FilterPattern = ClassOfAreaCodeChoice(key - '0').key;
      FilterRangeByBaud(Door.FilterPattern);
    } else if (BeginSearchVariablesChoice()) {  // G or g
      ScanCandidates(FillFromRange(Door.CandidateList));
    }
  });
}

// Choice 1 of the primary search menu.
void AreaCodeSearch() {
  NewLines(2);
  PrintColour(kBrightWhite);
  PrintText("Please Enter an Area Code: ", Door.BeepersOn, 0);
  std::string field(3, ' ');
  LineInput(field);
  const std::string code(Trim(field));
  if (code.size() != 3) {
    ShowAreaCodeNotice("AREA CODE MUST BE THREE DIGITS LONG");
    return;
  }
  for (char c : code) {
    if (c < '0' || c > '9') {
      ShowAreaCodeNotice("A NON-DIGIT WAS DETECTED IN THE AREA CODE YOU ENTERED!");
      return;
    }
  }
  LookUpAreaCode(code);
  if (Door.SelectedAreaCode.empty()) {
    ShowAreaCodeNotice("The " + code + " area code is not in the database.");
    return;
  }
  if (RangeSize() == 0) {
    // An index entry that covers no record of this database: nothing to search.
    Door.MatchesFound = 0;
    Door.NoVariablesGiven = 0;
    ShowNoMatches();
    return;
  }
  AreaCodeSearchMenu();
}

void DrawPrimarySearchMenu() {
  ClearScreen();
  PrintColour(kBrightGreen);
  PrintCentered("SEARCH MENU - PRIMARY SEARCH");
  PrintRule();
  NewLines(2);
  PrintColour(kBrightCyan);
  PrintItem(10, "1 - Area Code Search");
  NewLines(1);
  PrintColour(kBrightRed);
  PrintItem(20, "2 - 9600 Baud Search");
  NewLines(1);
  PrintColour(kBrightCyan);
  PrintItem(30, "3 - 2400 Baud MNP Search");
  NewLines(1);
  PrintColour(kBrightRed);
  PrintItem(40, "4 - Entire Database Global Search");
  NewLines(1);
  PrintColour(kBrightBlue);
  PrintItem(50, "0 - Exit Search Menu");
  NewLines(2);
  PrintRule();
  NewLines(1);
  PrintColour(kBrightYellow);
  PromptCentered("Please Select a Search Option: ");
}

}  // namespace

void PrimarySearchMenu() {
  for (;;) {
    DrawPrimarySearchMenu();
    const int key = WaitForMenuKey("01234");
    PrintText(std::string(1, static_cast<char>(key)), 0, 1);
    switch (key) {
      case '0':
        return;
      case '1':
        AreaCodeSearch();
        break;
      case '2':
        Search9600Menu();
        break;
      case '3':
        SearchMnpMenu();
        break;
      case '4':
        GlobalSearchAll();
        break;
    }
  }
}

}  // namespace dex
