// The modem-class searches: the 9600-baud menu over 9600.idx and the six brand and protocol
// indexes, and the 2400 MNP menu over 2400mnp.idx.
#include "door/class_search.h"

#include "base/colours.h"
#include "door/door_state.h"
#include "door/print_helpers.h"
#include "door/search_variables.h"
#include "kit/console.h"
#include "kit/shared_files.h"

namespace dex {

namespace {

struct ClassChoice {
  const char* fileName;
  const int32_t* count;  // the entry count taken at door start-up
};

// 9600-baud menu choices 1 to 7.
const ClassChoice k9600Choices[8] = {
    {nullptr, nullptr},
    {"9600.idx", &Door.Index9600Count},
    {"usr.idx", &Door.UsrIndexCount},
    {"hay.idx", &Door.HayIndexCount},
    {"mic.idx", &Door.MicIndexCount},
    {"evi.idx", &Door.EviIndexCount},
    {"tel.idx", &Door.TelIndexCount},
    {"v32.idx", &Door.V32IndexCount},
};

constexpr const char* kMnpIndexFile = "2400mnp.idx";
constexpr const char* k9600IndexFile = "9600.idx";

void Draw9600Menu() {
  ClearScreen();
  PrintColour(kBrightGreen);
  PrintCentered("SEARCH MENU - 9600 BAUD BOARDS");
  NewLines(1);
  PrintColour(kBrightWhite);
  PrintCentered("(There are " + std::to_string(Door.Index9600Count) + " 9600 Baud PCBoards)");
  PrintRule();
  NewLines(1);
  PrintColour(kBrightWhite);
  PrintText("Search 9600 Baud Boards For:", 0, 1);
  NewLines(2);
  PrintColour(kBrightMagenta);
  PrintItem(20, "1 - All 9600 Baud Modems");
  for (int i = 2; i <= 7; ++i) {
    PrintColour(i % 2 ? kBrightMagenta : kBrightYellow);
    PrintItem(20, std::to_string(i) + " - " + ModemClassTexts[static_cast<std::size_t>(i)]);
  }
  PrintColour(kBrightYellow);
  PrintItem(20, "G - Global Variables");
  PrintColour(kBrightBlue);
  PrintItem(20, "0 - Exit 9600 Baud Search");
  NewLines(2);
  PrintRule();
  NewLines(1);
  PrintColour(kBrightCyan);
  PromptCentered("Press Your Choice for 9600 Baud Board Search");
}

void DrawMnpMenu() {
  ClearScreen();
  PrintColour(kBrightGreen);
  PrintCentered("SEARCH MENU - 2400 MNP BOARDS");
  NewLines(1);
  PrintColour(kWhite);
  PrintCentered("(There are " + std::to_string(Door.Mnp2400IndexCount) +
                " reported 2400MNP PCBoards)");
  PrintRule();
  NewLines(2);
  PrintColour(kBrightMagenta);
  PrintItem(25, "1 - Search All MNP Boards");
  NewLines(1);
  PrintColour(kBrightYellow);
  PrintItem(25, "G - Global Variables");
  NewLines(1);
  PrintColour(kBrightBlue);
  PrintItem(25, "0 - To Exit 2400 MNP Search");
  NewLines(2);
  PrintRule();
  NewLines(1);
  // In the bright white that the rule leaves.
  PromptCentered("Press Your Choice for 2400 MNP Boards");
}

// Reads entries 1 ... count of a modem-class index into list slots 1 ... kept, lock/read/unlock
// per entry. An entry naming a record outside 1 ... DatabaseRecordCount is skipped; an entry
// whose read another process blocks keeps the previous entry's value. Opens nothing when count
// is 0. Returns the number of slots kept.
int32_t ReadClassIndex(const std::string& fileName, int32_t count, std::vector<int16_t>& list) {
  if (count <= 0) return 0;
  SizeList(list, count);
  RecordFile index(fileName, kRecordIndexEntryLength);
  unsigned char entry[kRecordIndexEntryLength] = {};
  int32_t kept = 0;
  for (int32_t k = 1; k <= count; ++k) {
    // An entry whose read another process blocks keeps the entry read before it.
    index.ReadRecord(k, entry);
    const int16_t recordNumber = DecodeInt16(entry);
    // An index that does not agree with the database: its stray entries are passed over.
    if (recordNumber < 1 || recordNumber > Door.DatabaseRecordCount) continue;
    list[static_cast<std::size_t>(++kept)] = recordNumber;
  }
  return kept;
}

// A whole class index (count entries) into BrowseList, after the building notice; nothing when
// count is 0.
void LoadClassIndex(const std::string& fileName, int32_t count) {
  if (count <= 0) return;
  Door.MatchesFound = 1;
  ShowBuildingIndex();
  Door.BrowseCount = ReadClassIndex(fileName, count, Door.BrowseList);
  if (Door.BrowseCount == 0) Door.MatchesFound = 0;
}

// The search-variables choice over the boards of one class index.
void ClassSearchVariablesChoice(const char* fileName, int32_t count) {
  if (!BeginSearchVariablesChoice()) return;
  const int32_t n = ReadClassIndex(fileName, count, Door.CandidateList);
  ScanCandidates(n);
}

}  // namespace

void Search9600Menu() {
  RunSearchMenu(Draw9600Menu, "01234567Gg", [](int key) {
    if (key >= '1' && key <= '7') {
      const ClassChoice& choice = k9600Choices[key - '0'];
      LoadClassIndex(choice.fileName, *choice.count);
    } else {
      ClassSearchVariablesChoice(k9600IndexFile, Door.Index9600Count);
    }
  });
}

void SearchMnpMenu() {
  RunSearchMenu(DrawMnpMenu, "01Gg", [](int key) {
    if (key == '1') {
      LoadClassIndex(kMnpIndexFile, Door.Mnp2400IndexCount);
    } else {
      ClassSearchVariablesChoice(kMnpIndexFile, Door.Mnp2400IndexCount);
    }
  });
}

}  // namespace dex
