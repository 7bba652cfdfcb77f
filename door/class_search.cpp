// The modem-class searches: the 9600-baud menu over 9600.idx and the six brand and protocol
// indexes, and the 2400 MNP menu over 2400mnp.idx.
#include "door/class_search.h"

#include <algorithm>

#include "base/colours.h"
#include "door/database.h"
#include "door/print_helpers.h"
#include "door/search_variables.h"
#include "kit/shared_files.h"
#include "listing/modem_classes.h"

namespace dex {

namespace {

// 9600-baud menu choice k (1 to 7) is the class k - 1: any 9600 baud, the five brands, v.32.
const ModemClass& ClassOf9600Choice(int k) {
  return kModemClasses[static_cast<std::size_t>(k - 1)];
}

void Draw9600Menu(DoorIo& io, const DatabaseCounts& counts) {
  io.ClearScreen();
  io.PrintColour(kBrightGreen);
  io.PrintCentered("SEARCH MENU - 9600 BAUD BOARDS");
  io.NewLines(1);
  io.PrintColour(kBrightWhite);
  io.PrintCentered("(There are " + std::to_string(counts.IndexCount[kClass9600]) +
                   " 9600 Baud PCBoards)");
  io.PrintRule();
  io.NewLines(1);
  io.PrintColour(kBrightWhite);
  io.PrintText("Search 9600 Baud Boards For:", 0, 1);
  io.NewLines(2);
  io.PrintColour(kBrightMagenta);
  io.PrintItem(20, "1 - All 9600 Baud Modems");
  for (int i = 2; i <= 7; ++i) {
    io.PrintColour(i % 2 ? kBrightMagenta : kBrightYellow);
    io.PrintItem(20, std::to_string(i) + " - " + ClassOf9600Choice(i).menuText);
  }
  io.PrintColour(kBrightYellow);
  io.PrintItem(20, "G - Global Variables");
  io.PrintColour(kBrightBlue);
  io.PrintItem(20, "0 - Exit 9600 Baud Search");
  io.NewLines(2);
  io.PrintRule();
  io.NewLines(1);
  io.PrintColour(kBrightCyan);
  io.PromptCentered("Press Your Choice for 9600 Baud Board Search");
}

void DrawMnpMenu(DoorIo& io, const DatabaseCounts& counts) {
  io.ClearScreen();
  io.PrintColour(kBrightGreen);
  io.PrintCentered("SEARCH MENU - 2400 MNP BOARDS");
  io.NewLines(1);
  io.PrintColour(kWhite);
  io.PrintCentered("(There are " + std::to_string(counts.IndexCount[kClass2400Mnp]) +
                   " reported 2400MNP PCBoards)");
  io.PrintRule();
  io.NewLines(2);
  io.PrintColour(kBrightMagenta);
  io.PrintItem(25, "1 - Search All MNP Boards");
  io.NewLines(1);
  io.PrintColour(kBrightYellow);
  io.PrintItem(25, "G - Global Variables");
  io.NewLines(1);
  io.PrintColour(kBrightBlue);
  io.PrintItem(25, "0 - To Exit 2400 MNP Search");
  io.NewLines(2);
  io.PrintRule();
  io.NewLines(1);
  // In the bright white that the rule leaves.
  io.PromptCentered("Press Your Choice for 2400 MNP Boards");
}

// Reads entries 1 ... count of a modem-class index into list slots 1 ... kept, a block of
// entries at a time under one lock (kit/shared_files.h RecordBlocks). An entry naming a record
// outside 1 ... DatabaseRecordCount is skipped; an entry whose read another process blocks keeps
// the previous entry's value. Opens nothing when count is 0. Returns the number of slots kept.
int32_t ReadClassIndex(DoorIo& io, const DatabaseCounts& counts, const std::string& fileName,
                       int32_t count, std::vector<int16_t>& list) {
  if (count <= 0) return 0;
  if (list.size() < static_cast<std::size_t>(count) + 1)
    list.resize(static_cast<std::size_t>(count) + 1);
  RecordFile index(fileName, kRecordIndexEntryLength);
  // Entries in blocks of a few kilobytes, each read under one lock.
  RecordBlocks entries(index, 4096);
  unsigned char entry[kRecordIndexEntryLength] = {};
  int32_t kept = 0;
  for (int32_t k = 1; k <= count; ++k) {
    if (k % kGuardInterval == 0) io.CheckGuards();
    // An entry whose read another process blocks keeps the entry read before it.
    if (const unsigned char* bytes = entries.Record(k)) std::copy_n(bytes, sizeof entry, entry);
    const int16_t recordNumber = DecodeInt16(entry);
    // An index that does not agree with the database: its stray entries are passed over.
    if (recordNumber < 1 || recordNumber > counts.DatabaseRecordCount) continue;
    list[static_cast<std::size_t>(++kept)] = recordNumber;
  }
  return kept;
}

// A whole class index (count entries) as the boards to browse, after the building notice;
// nothing to browse (and no notice) when count is 0.
SearchOutcome LoadClassIndex(DoorIo& io, const DatabaseCounts& counts,
                             const ModemClass& modemClass) {
  const int32_t count = counts.IndexCount[modemClass.id];
  if (count <= 0) return SearchOutcome::Because(SearchOutcome::Why::kNoMatches);
  ShowBuildingIndex(io);
  std::vector<int16_t> list(1, 0);
  const int32_t kept = ReadClassIndex(io, counts, modemClass.fileName, count, list);
  return SearchOutcome::Found(std::move(list), kept);
}

// The search-variables choice over the boards of one class.
SearchOutcome ClassSearchVariablesChoice(DoorIo& io, const DatabaseCounts& counts,
                                         const BoardServices& services,
                                         const ModemClass& modemClass) {
  std::optional<SearchVariableSet> variables = BeginSearchVariablesChoice(io);
  if (!variables) return SearchOutcome::Because(SearchOutcome::Why::kNoVariablesGiven);
  std::vector<int16_t> CandidateList(1, 0);
  const int32_t n = ReadClassIndex(io, counts, modemClass.fileName,
                                   counts.IndexCount[modemClass.id], CandidateList);
  return ScanCandidates(io, CandidateList, n, *variables, services);
}

}  // namespace

void Search9600Menu(DoorIo& io, Browser& browser, const DatabaseCounts& counts,
                    const BoardServices& services) {
  RunSearchMenu(
      io, browser, [&] { Draw9600Menu(io, counts); }, "01234567Gg",
      [&](int key) {
        if (key >= '1' && key <= '7')
          return LoadClassIndex(io, counts, ClassOf9600Choice(key - '0'));
        return ClassSearchVariablesChoice(io, counts, services, kModemClasses[kClass9600]);
      });
}

void SearchMnpMenu(DoorIo& io, Browser& browser, const DatabaseCounts& counts,
                   const BoardServices& services) {
  RunSearchMenu(
      io, browser, [&] { DrawMnpMenu(io, counts); }, "01Gg",
      [&](int key) {
        const ModemClass& mnp = kModemClasses[kClass2400Mnp];
        if (key == '1') return LoadClassIndex(io, counts, mnp);
        return ClassSearchVariablesChoice(io, counts, services, mnp);
      });
}

}  // namespace dex
