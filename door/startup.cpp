// The door's start-up: the kit's session, the banner, the update and node flags, the survey of
// the database files and the welcome screen, then the main menu until the caller leaves.
#include "door/startup.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/colours.h"
#include "base/text.h"
#include "door/door_state.h"
#include "door/fatal_error.h"
#include "door/main_menu.h"
#include "door/node_flag.h"
#include "door/print_helpers.h"
#include "door/search_variables.h"
#include "drivers/files.h"
#include "kit/console.h"
#include "kit/leave.h"
#include "kit/session.h"
#include "kit/show_file.h"
#include "kit/startup.h"
#include "listing/formats.h"
#include "listing/modem_classes.h"

namespace dex {

namespace {

constexpr const char* kVersionText = "Version 1.6";
constexpr const char* kDateText = "March 3, 1990";

constexpr std::array<const char*, 2> kCreditLines = {
    "DIALDEX was written by the DIALDEX Team",
    "for PCBoard bulletin board systems",
};
constexpr std::array<const char*, 6> kContactLines = {
    "Questions, comments and suggestions are always welcome.",
    "Leave a message for the DIALDEX Team",
    "on the board where you found this door,",
    "or ask your Sysop to pass it along.",
    "New listings are published regularly:",
    "ask your Sysop to run DEXBUILD on each new one.",
};

[[noreturn]] void ShowUpdatingNotice() {
  PrintColour(kBrightRed);
  PrintCentered("Sorry, but the database is currently being updated!");
  NewLines(1);
  PauseForKey();
  ClearScreen();
  NewLines(10);
  PrintColour(kBrightRed);
  PrintText("The database is currently being updated by the Sysop so that you can see even", 0, 1);
  PrintText("more PCBoards!  This updating process takes about 10 minutes.  Please try the", 0, 1);
  PrintText("door later.  Thanks for your understanding.", 1, 1);
  NewLines(1);
  PauseForKey();
  RemoveNodeFlag();
  ReturnToBoard();
}

// Whole records in the file; a file that cannot be opened counts as empty.
int32_t MeasureFile(const char* name, std::size_t recordLength) {
  ReadOnlyFile file;
  if (!file.Open(ResolvePath(name))) return 0;
  int64_t length = file.Length();
  file.Close();
  if (length <= 0) return 0;
  int64_t count = length / static_cast<int64_t>(recordLength);
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

void SurveyDatabase() {
  PrintColour(kBrightMagenta);
  PrintText(Blanks(26) + "Intializing ", 0, 0);
  MeasureDatabase([](bool last) {
    if (last) {
      PrintText(" DONE", 1, 0);
    } else {
      PrintText(".", 0, 0);
    }
  });
}

void ShowBanner() {
  ClearScreen();
  PrintColour(kBrightWhite);
  PrintCentered("Dialdex Door: A Database of PCBoards");
  PrintColour(kBrightCyan);
  PrintCentered(kVersionText);
  PrintCentered(kDateText);
  NewLines(2);
  PrintColour(kBrightGreen);
  for (const char* line : kCreditLines)
    PrintCentered(line);
  NewLines(2);
  PrintColour(kBrightRed);
  for (const char* line : kContactLines)
    PrintCentered(line);
  NewLines(2);
  PrintColour(kBrightMagenta);
}

void RunDoor(const std::string& commandTail) {
  ReadDoorConfig(UpperAscii(TrimLeft(commandTail)));
  InitDoor();

  Door.BeepersOn = 1;
  Door.HelpBudget = 7;

  ShowBanner();
  Door.NodeFlagFile = NodeFlagName(DoorSession.node);
  // The node flag goes up before the look for UPDATING.NOW, as dexbuild raises its flag before
  // it looks for node flags: whichever comes second sees the other, so a door held up between
  // the two steps cannot let a caller in while a build runs. A caller turned away leaves no
  // flag behind (nor one left over from an earlier session).
  bool raised = WriteNodeFlag();
  if (!FileMissing(kUpdateFlagFile)) {
    RemoveNodeFlag();
    ShowUpdatingNotice();
  }
  if (!raised) RaiseNodeFlag();  // once more, to report why it cannot be made
  SurveyDatabase();
  NewLines(1);
  PauseForKey();
  if (!FileMissing("welcome")) {
    ShowFile("welcome");
    PauseForKey();
  }
  MainMenu();
  RemoveNodeFlag();
  ReturnToBoard();
}

}  // namespace

void MeasureDatabase(const std::function<void(bool last)>& afterEach) {
  struct Measured {
    const char* name;
    std::size_t recordLength;
    int32_t* count;
  };
  // The database, the area-code index, then the class indexes with 2400 MNP first.
  std::vector<Measured> files = {
      {kDatabaseFile, kListingRecordLength, &Door.DatabaseRecordCount},
      {kAreaCodeIndexFile, kAreaCodeEntryLength, &Door.AreaCodeIndexCount},
      {kModemClasses[kClass2400Mnp].fileName, kRecordIndexEntryLength,
       &Door.IndexCount[kClass2400Mnp]},
  };
  for (const ModemClass& modemClass : kModemClasses) {
    if (modemClass.id == kClass2400Mnp) continue;
    files.push_back(
        {modemClass.fileName, kRecordIndexEntryLength, &Door.IndexCount[modemClass.id]});
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    *files[i].count = MeasureFile(files[i].name, files[i].recordLength);
    if (afterEach) afterEach(i + 1 == files.size());
  }
  // Record numbers are 16-bit: records beyond the last number cannot be reached. No build
  // writes an index with more entries than the database has records, so a longer one is
  // damaged: only that many of its entries are read.
  Door.DatabaseRecordCount = std::min<int32_t>(Door.DatabaseRecordCount, kMaxRecords);
  for (std::size_t i = 1; i < files.size(); ++i)
    *files[i].count = std::min(*files[i].count, Door.DatabaseRecordCount);
  // No list the door makes holds more records than the database has.
  SizeList(Door.BrowseList, Door.DatabaseRecordCount);
  SizeList(Door.CandidateList, Door.DatabaseRecordCount);
}

int RunDialdex(const std::string& commandTail) {
  RunUnderFatalErrorHandler([&] { RunDoor(commandTail); });
  return 0;
}

}  // namespace dex
