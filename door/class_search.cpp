// The modem-class searches: the 9600-baud menu over 9600.idx and the six brand and protocol
// indexes, and the 2400 MNP menu over 2400mnp.idx.
#include "door/class_search.h"

#include <algorithm>

#include "base/colours.h"
#include "door/door_state.h"
#include "door/print_helpers.h"
#include "door/search_variables.h"
#include "kit/console.h"
#include "kit/shared_files.h"
#include "listing/modem_classes.h"

namespace dex {

namespace {

// 9600-baud menu choice k (1 to 7) is the class k - 1: any 9600 baud, the five brands, v.32.
const ModemClass& ClassOf9600Choice(int k) {
  return kModemClasses[static_cast<std::size_t>(k - 1)];
}

void Draw9600Menu() {
  ClearScreen();
  PrintColour(kBrightGreen);
  PrintCentered("SEARCH MENU - 9600 BAUD BOARDS");
  NewLines(1);
  PrintColour(kBrightWhite);
  PrintCentered("(There are " + std::to_string(Door.IndexCount[kClass9600]) +
                " 9600 Baud PCBoards)");
  PrintRule();
  NewLines(1);
  PrintColour(kBrightWhite);
  PrintText("Search 9600 Baud Boards For:", 0, 1);
  NewLines(2);
  PrintColour(kBrightMagenta);
  PrintItem(20, "1 - All 9600 Baud Modems");
  for (int i = 2; i <= 7; ++i) {
    PrintColour(i % 2 ? kBrightMagenta : kBrightYellow);
    PrintItem(20, std::to_string(i) + " - " + ClassOf9600Choice(i).menuText);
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
  PrintCentered("(There are " + std::to_string(Door.IndexCount[kClass2400Mnp]) +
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

// Reads entries 1 ... count of a modem-class index into list slots 1 ... kept, a block of
// entries at a time under one lock (kit/shared_files.h RecordBlocks). An entry naming a record
// outside 1 ... DatabaseRecordCount is skipped; an entry whose read another process blocks keeps
// the previous entry's value. Opens nothing when count is 0. Returns the number of slots kept.
int32_t ReadClassIndex(const std::string& fileName, int32_t count, std::vector<int16_t>& list) {
  if (count <= 0) return 0;
  SizeList(list, count);
  RecordFile index(fileName, kRecordIndexEntryLength);
  // Entries in blocks of a few kilobytes, each read under one lock.
  RecordBlocks entries(index, 4096);
  unsigned char entry[kRecordIndexEntryLength] = {};
  int32_t kept = 0;
  for (int32_t k = 1; k <= count; ++k) {
    if (k % kGuardInterval == 0) CheckGuards();
    // An entry whose read another process blocks keeps the entry read before it.
    if (const unsigned char* bytes = entries.Record(k)) std::copy_n(bytes, sizeof entry, entry);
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

// The search-variables choice over the boards of one class.
void ClassSearchVariablesChoice(const ModemClass& modemClass) {
  if (!BeginSearchVariablesChoice()) return;
  const int32_t n =
      ReadClassIndex(modemClass.fileName, Door.IndexCount[modemClass.id], Door.CandidateList);
  ScanCandidates(n);
}

}  // namespace

void Search9600Menu() {
  RunSearchMenu(Draw9600Menu, "01234567Gg", [](int key) {
    if (key >= '1' && key <= '7') {
      const ModemClass& modemClass = ClassOf9600Choice(key - '0');
      LoadClassIndex(modemClass.fileName, Door.IndexCount[modemClass.id]);
    } else {
      ClassSearchVariablesChoice(kModemClasses[kClass9600]);
    }
  });
}

void SearchMnpMenu() {
  RunSearchMenu(DrawMnpMenu, "01Gg", [](int key) {
    const ModemClass& mnp = kModemClasses[kClass2400Mnp];
    if (key == '1') {
      LoadClassIndex(mnp.fileName, Door.IndexCount[mnp.id]);
    } else {
      ClassSearchVariablesChoice(mnp);
    }
  });
}

}  // namespace dex
