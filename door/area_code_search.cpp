// The primary search menu and the area-code search: the code typed by the caller, its run of
// records found through areacode.idx, and the area-code menu over that run.
#include "door/area_code_search.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/colours.h"
#include "base/text.h"
#include "door/class_search.h"
#include "door/database.h"
#include "door/global_search.h"
#include "door/print_helpers.h"
#include "door/search_variables.h"
#include "kit/shared_files.h"
#include "listing/modem_classes.h"

namespace dex {

namespace {

// Area-code menu choice k (2 to 9) is the class k - 2, in the order of the class table.
const ModemClass& ClassOfAreaCodeChoice(int k) {
  return kModemClasses[static_cast<std::size_t>(k - 2)];
}

void ShowAreaCodeNotice(DoorIo& io, const std::string& text) {
  io.NewLines(1);
  io.PrintColour(kBrightRed);
  io.PrintCentered(text);
  io.PauseForKey();
}

// The records of one area code found through areacode.idx: SelectedAreaCode (empty while none
// is found), its first and last records.
struct AreaCodeRange {
  std::string SelectedAreaCode;
  int32_t RangeFirst = 0, RangeLast = 0;

  // Number of records in the range, 0 when it is empty.
  int32_t RangeSize() const { return RangeLast >= RangeFirst ? RangeLast - RangeFirst + 1 : 0; }

  // The range's record numbers as list slots 1 ... RangeSize().
  std::vector<int16_t> Slots() const {
    const int32_t n = RangeSize();
    std::vector<int16_t> list(static_cast<std::size_t>(n) + 1, 0);
    for (int32_t k = 1; k <= n; ++k)
      list[static_cast<std::size_t>(k)] = static_cast<int16_t>(RangeFirst + k - 1);
    return list;
  }
};

// An entry's first record. Record numbers run from 1 to 32,767, so a stored number of 32,768 or
// more (negative as a 16-bit number) lies past the end of any database.
int32_t FirstRecordOf(const unsigned char* entry) {
  return static_cast<uint16_t>(DecodeAreaCodeEntry(entry).firstRecord);
}

// Finds the first areacode.idx entry of `code` and its records. The range is kept within the
// database: an entry that names records past its end (or before record 1) is cut to the records
// that exist.
AreaCodeRange LookUpAreaCode(DoorIo& io, const DatabaseCounts& counts, const std::string& code) {
  AreaCodeRange range;
  if (counts.AreaCodeIndexCount <= 0) return range;
  RecordFile index(kAreaCodeIndexFile, kAreaCodeEntryLength);
  // An entry whose read another process blocks keeps the entry read before it.
  unsigned char entry[kAreaCodeEntryLength] = {};
  for (int32_t i = 1; i <= counts.AreaCodeIndexCount; ++i) {
    if (i % kGuardInterval == 0) io.CheckGuards();
    index.ReadRecord(i, entry);
    const AreaCodeEntry current = DecodeAreaCodeEntry(entry);
    if (std::memcmp(current.areaCode.data(), code.data(), 3) != 0) continue;
    range.SelectedAreaCode = code;
    range.RangeFirst = FirstRecordOf(entry);
    if (i == counts.AreaCodeIndexCount) {
      range.RangeLast = counts.DatabaseRecordCount;
    } else {
      index.ReadRecord(i + 1, entry);
      range.RangeLast = FirstRecordOf(entry) - 1;
    }
    range.RangeFirst = std::max<int32_t>(range.RangeFirst, 1);
    range.RangeLast = std::min<int32_t>(range.RangeLast, counts.DatabaseRecordCount);
    return range;
  }
  return range;
}

void DrawAreaCodeSearchMenu(DoorIo& io, const AreaCodeRange& range) {
  const std::string& code = range.SelectedAreaCode;
  io.ClearScreen();
  io.PrintColour(kBrightGreen);
  io.PrintCentered("SEARCH MENU - (" + code + ") BOARDS");
  io.NewLines(1);
  io.PrintColour(kWhite);
  io.PrintCentered("[There are " + std::to_string(range.RangeSize()) + " (" + code + ") PCBoards]");
  io.PrintRule();
  io.NewLines(1);
  io.PrintColour(kBrightWhite);
  io.PrintText("Search (" + code + ") For:", 0, 1);
  io.NewLines(1);
  io.PrintColour(kBrightMagenta);
  io.PrintItem(20, "1 - All Records in (" + code + ")");
  for (int i = 2; i <= 9; ++i) {
    io.PrintColour(i % 2 ? kBrightMagenta : kBrightYellow);
    io.PrintItem(20, std::to_string(i) + " - " + ClassOfAreaCodeChoice(i).menuText);
  }
  io.PrintColour(kBrightYellow);
  io.PrintItem(20, "G - Global Variables");
  io.PrintColour(kBrightBlue);
  io.PrintItem(20, "0 - Exit (" + code + ") Search");
  io.NewLines(1);
  io.PrintRule();
  io.NewLines(1);
  io.PrintColour(kBrightCyan);
  io.PromptCentered("Press Your Choice for (" + code + ") Search: ");
}

// The records of the range whose baudSupport holds the FilterPattern.
SearchOutcome FilterRangeByBaud(DoorIo& io, const AreaCodeRange& range,
                                const std::string& FilterPattern) {
  ShowBuildingIndex(io);
  const std::vector<int16_t> CandidateList = range.Slots();
  // The pattern is searched in the 17 bytes of baudSupport as stored, padding included.
  return KeepMatchingCandidates(io, CandidateList, range.RangeSize(),
                                [&FilterPattern](const ListingRecord& record, int32_t) {
                                  return BaudFieldHas(record, FilterPattern);
                                });
}

// The menu over the records of the range, until 0 or Escape.
void AreaCodeSearchMenu(DoorIo& io, Browser& browser, const AreaCodeRange& range,
                        const BoardServices& services) {
  RunSearchMenu(
      io, browser, [&] { DrawAreaCodeSearchMenu(io, range); }, "0123456789Gg",
      [&](int key) {
        if (key == '1') {
          ShowBuildingIndex(io);
          return SearchOutcome::Found(range.Slots(), range.RangeSize());
        }
        if (key >= '2' && key <= '9') {
          return FilterRangeByBaud(io, range, ClassOfAreaCodeChoice(key - '0').key);
        }
        std::optional<SearchVariableSet> variables = BeginSearchVariablesChoice(io);  // G or g
        if (!variables) return SearchOutcome::Because(SearchOutcome::Why::kNoVariablesGiven);
        return ScanCandidates(io, range.Slots(), range.RangeSize(), *variables, services);
      });
}

// Choice 1 of the primary search menu.
void AreaCodeSearch(DoorIo& io, Browser& browser, const DatabaseCounts& counts,
                    const BoardServices& services) {
  io.NewLines(2);
  io.PrintColour(kBrightWhite);
  io.PrintText("Please Enter an Area Code: ", io.BeepersOn, 0);
  std::string field(3, ' ');
  io.LineInput(field);
  const std::string code(Trim(field));
  if (code.size() != 3) {
    ShowAreaCodeNotice(io, "AREA CODE MUST BE THREE DIGITS LONG");
    return;
  }
  for (char c : code) {
    if (c < '0' || c > '9') {
      ShowAreaCodeNotice(io, "A NON-DIGIT WAS DETECTED IN THE AREA CODE YOU ENTERED!");
      return;
    }
  }
  const AreaCodeRange range = LookUpAreaCode(io, counts, code);
  if (range.SelectedAreaCode.empty()) {
    ShowAreaCodeNotice(io, "The " + code + " area code is not in the database.");
    return;
  }
  if (range.RangeSize() == 0) {
    // An index entry that covers no record of this database: nothing to search.
    ShowNoMatches(io);
    return;
  }
  AreaCodeSearchMenu(io, browser, range, services);
}

void DrawPrimarySearchMenu(DoorIo& io, bool internet) {
  io.ClearScreen();
  io.PrintColour(kBrightGreen);
  io.PrintCentered("SEARCH MENU - PRIMARY SEARCH");
  io.PrintRule();
  io.NewLines(2);
  io.PrintColour(kBrightCyan);
  io.PrintItem(10, "1 - Area Code Search");
  io.NewLines(1);
  io.PrintColour(kBrightRed);
  io.PrintItem(20, "2 - 9600 Baud Search");
  io.NewLines(1);
  io.PrintColour(kBrightCyan);
  io.PrintItem(30, "3 - 2400 Baud MNP Search");
  io.NewLines(1);
  io.PrintColour(kBrightRed);
  io.PrintItem(40, "4 - Entire Database Global Search");
  io.NewLines(1);
  if (internet) {
    io.PrintColour(kBrightCyan);
    io.PrintItem(45, "5 - Boards on the Internet");
    io.NewLines(1);
  }
  io.PrintColour(kBrightBlue);
  io.PrintItem(50, "0 - Exit Search Menu");
  io.NewLines(2);
  io.PrintRule();
  io.NewLines(1);
  io.PrintColour(kBrightYellow);
  io.PromptCentered("Please Select a Search Option: ");
}

}  // namespace

void PrimarySearchMenu(DoorIo& io, Browser& browser, const DatabaseCounts& counts,
                       const BoardServices& services) {
  const bool internet = services.Any();
  for (;;) {
    DrawPrimarySearchMenu(io, internet);
    const int key = WaitForMenuKey(io, internet ? "012345" : "01234");
    io.PrintText(std::string(1, static_cast<char>(key)), 0, 1);
    switch (key) {
      case '0':
        return;
      case '1':
        AreaCodeSearch(io, browser, counts, services);
        break;
      case '2':
        Search9600Menu(io, browser, counts, services);
        break;
      case '3':
        SearchMnpMenu(io, browser, counts, services);
        break;
      case '4':
        FinishSearch(io, browser, GlobalSearchAll(io, counts.DatabaseRecordCount, services));
        break;
      case '5': {
        // Every board with an internet address, in the database's order.
        ShowBuildingIndex(io);
        std::vector<int16_t> boards = services.Boards();
        const auto count = static_cast<int32_t>(boards.size()) - 1;
        FinishSearch(io, browser, SearchOutcome::Found(std::move(boards), count));
        break;
      }
    }
  }
}

}  // namespace dex
