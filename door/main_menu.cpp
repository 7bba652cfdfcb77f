// The door's main program: start-up, banner, the update and node flags, the database survey,
// the main menu, and the one fatal-error handler. Also the small screen operations that the
// browser and the searches share.
#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "door/dialdex.h"
#include "drivers/com.h"
#include "drivers/files.h"
#include "drivers/platform.h"
#include "drivers/screen.h"
#include "kit/console.h"
#include "kit/guards.h"
#include "kit/session.h"
#include "kit/show_file.h"
#include "kit/startup.h"
#include "kit/sysop.h"
#include "listing/error.h"
#include "listing/formats.h"

namespace dex {

namespace {

constexpr const char* kBrightWhite = "\x1b[0;1;37m";
constexpr const char* kBrightCyan = "\x1b[0;1;36m";
constexpr const char* kBrightGreen = "\x1b[0;1;32m";
constexpr const char* kGreen = "\x1b[0;32m";
constexpr const char* kBrightRed = "\x1b[0;1;31m";
constexpr const char* kBrightMagenta = "\x1b[0;1;35m";
constexpr const char* kBrightYellow = "\x1b[0;1;33m";
constexpr const char* kBrightBlue = "\x1b[0;1;34m";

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

std::string Spaces(long count) {
  return std::string(static_cast<std::size_t>(std::max(0L, count)), ' ');
}

// INT((80 - length) / 2) spaces in front of the text.
std::string Centered(const std::string& text) {
  long pad = 80 - static_cast<long>(text.size());
  return Spaces(pad >= 0 ? pad / 2 : 0) + text;
}

int WaitForAnyKey() {
  int key;
  while ((key = GetKey()) == 0)
    PollWait();
  return key;
}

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

void RaiseNodeFlag() {
  if (!WriteWholeFile(NodeFlagFile, NodeFlagText(DoorSession.node))) {
    throw Error(kErrPathAccess, "cannot create the node flag " + NodeFlagFile);
  }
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
  struct Measured {
    const char* name;
    std::size_t recordLength;
    int32_t* count;
  };
  const std::array<Measured, 10> files = {{
      {kDatabaseFile, static_cast<std::size_t>(ListingRecordLength), &DatabaseRecordCount},
      {kAreaCodeIndexFile, static_cast<std::size_t>(AreaCodeEntryLength), &AreaCodeIndexCount},
      {"2400mnp.idx", static_cast<std::size_t>(RecordIndexEntryLength), &Mnp2400IndexCount},
      {"9600.idx", static_cast<std::size_t>(RecordIndexEntryLength), &Index9600Count},
      {"usr.idx", static_cast<std::size_t>(RecordIndexEntryLength), &UsrIndexCount},
      {"hay.idx", static_cast<std::size_t>(RecordIndexEntryLength), &HayIndexCount},
      {"mic.idx", static_cast<std::size_t>(RecordIndexEntryLength), &MicIndexCount},
      {"evi.idx", static_cast<std::size_t>(RecordIndexEntryLength), &EviIndexCount},
      {"tel.idx", static_cast<std::size_t>(RecordIndexEntryLength), &TelIndexCount},
      {"v32.idx", static_cast<std::size_t>(RecordIndexEntryLength), &V32IndexCount},
  }};
  PrintColour(kBrightMagenta);
  PrintText(Spaces(26) + "Intializing ", 0, 0);
  for (std::size_t i = 0; i < files.size(); ++i) {
    *files[i].count = MeasureFile(files[i].name, files[i].recordLength);
    if (i + 1 < files.size()) {
      PrintText(".", 0, 0);
    } else {
      PrintText(" DONE", 1, 0);
    }
  }
  // Record numbers are 16-bit: records beyond the last number cannot be reached.
  DatabaseRecordCount = std::min<int32_t>(DatabaseRecordCount, kMaxRecords);

  int32_t largest = DatabaseRecordCount;
  for (const auto& measured : files)
    largest = std::max(largest, *measured.count);
  largest = std::min<int32_t>(largest, kMaxRecords);
  std::size_t slots = static_cast<std::size_t>(largest) + 1;
  if (BrowseList.size() < slots) BrowseList.resize(slots, 0);
  if (CandidateList.size() < slots) CandidateList.resize(slots, 0);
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

void DrawMainMenu() {
  ClearScreen();
  const int margin = 5, step = 10;
  PrintColour(kBrightGreen);
  PrintCentered("DIALDEX MAIN MENU");
  NewLines(1);
  PrintColour(kGreen);
  PrintCentered("(" + std::to_string(DatabaseRecordCount) +
                " PCBoards are currently in the database)");
  PrintRule();
  NewLines(2);
  struct Choice {
    const char* colour;
    const char* text;
    int linesAfter;
  };
  const std::array<Choice, 6> choices = {{
      {kBrightRed, "1 - Browse the Database", 1},
      {kBrightYellow, "2 - Search the Database", 1},
      {kBrightRed, "3 - PCBoard Statistics", 1},
      {kBrightYellow, "4 - Toggle Color Mode", 1},
      {kBrightRed, "5 - Toggle Beepers", 1},
      {kBrightBlue, "0 - Exit DIALDEX Door", 2},
  }};
  for (std::size_t k = 0; k < choices.size(); ++k) {
    PrintColour(choices[k].colour);
    PrintText(Spaces(margin + static_cast<long>(k) * step) + choices[k].text, 0, 1);
    NewLines(choices[k].linesAfter);
  }
  PrintRule();
  NewLines(1);
  PrintColour(kBrightCyan);
  PromptCentered("Please Enter Your Choice: ");
}

// Waits for 0-5 or "?" (ESC is taken as 0) and echoes it.
char ReadMenuChoice() {
  for (;;) {
    int key = GetKey();
    if (key == 0) {
      PollWait();
      continue;
    }
    if (key == 27) key = '0';
    if ((key >= '0' && key <= '5') || key == '?') {
      char choice = static_cast<char>(key);
      PrintText(std::string(1, choice), 0, 0);
      return choice;
    }
  }
}

void BrowseWholeDatabase() {
  BrowseCount = DatabaseRecordCount;
  if (BrowseList.size() < static_cast<std::size_t>(BrowseCount) + 1) {
    BrowseList.resize(static_cast<std::size_t>(BrowseCount) + 1, 0);
  }
  for (int32_t i = 1; i <= BrowseCount; ++i)
    BrowseList[i] = static_cast<int16_t>(i);
  BrowseRecords();
}

void ShowStatistics() {
  ClearScreen();
  if (FileMissing(kReportFile)) {
    PrintColour(kBrightRed);
    NewLines(8);
    PrintCentered("The statistics file is MISSING.  Please notify the Sysop.");
  } else {
    ShowFile(kReportFile);
  }
  PauseForKey();
}

void ShowMainMenuHelp() {
  ClearScreen();
  NewLines(5);
  PrintColour(kBrightYellow);
  PrintText("1", 0, 0);
  PrintColour(kBrightGreen);
  PrintText(" - Browse the Database.  This option will allow you to browse the", 0, 1);
  PrintText("    entire world listing of  PCBoards,  sorted by  phone  number.", 0, 1);
  NewLines(1);
  PrintColour(kBrightYellow);
  PrintText("2", 0, 0);
  PrintColour(kBrightGreen);
  PrintText(" - Search the Database.   This option will allow you to trim down", 0, 1);
  PrintText("    the global listing quite a bit.  It will allow you to trim it", 0, 1);
  PrintText("    down to a subset containing only those  numbers that  are  of", 0, 1);
  PrintText("    value to you.", 0, 1);
  NewLines(1);
  PauseForKey();
}

void ShowBrowseHelp(int key) {
  if (key != '?' && UnrecognisedKeyCount > HelpBudget) return;
  PrintRule();
  // Key names in yellow, explanations in green, piece by piece.
  const std::array<std::array<const char*, 4>, 8> lines = {{
      {"<enter>", " or ", "<space>", " for next record using current direction."},
      {"+", " or ", "-", " to set direction to forward or backward."},
      {"B", " to move directly to beginning of database.", nullptr, nullptr},
      {"E", " to move directly to the end of the database.", nullptr, nullptr},
      {"N", " to set non-stop continuous mode in current direction.", nullptr, nullptr},
      {"Q", " or ", "<ESC>", " to quit to main menu."},
      {"1", " to ", "9", " to jump 10 to 90 records in current direction."},
      {"?", " to display this help.", nullptr, nullptr},
  }};
  for (const auto& pieces : lines) {
    std::size_t count = pieces[2] ? 4 : 2;
    for (std::size_t i = 0; i < count; ++i) {
      PrintColour(i % 2 == 0 ? kBrightYellow : kBrightGreen);
      PrintText(pieces[i], 0, i + 1 == count ? 1 : 0);
    }
  }
  NewLines(1);
  PauseForKey();
}

void RunDoor(const std::string& commandTail) {
  std::string path = commandTail;
  for (char& c : path) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::size_t first = path.find_first_not_of(' ');
  path.erase(0, first == std::string::npos ? path.size() : first);
  ReadDoorConfig(path);
  InitDoor();

  BeepersOn = 1;
  HelpBudget = 7;

  ShowBanner();
  NodeFlagFile = NodeFlagName(DoorSession.node);
  // The node flag goes up before the look for UPDATING.NOW, as dexbuild raises its flag before
  // it looks for node flags: whichever comes second sees the other, so a door held up between
  // the two steps cannot let a caller in while a build runs. A caller turned away leaves no
  // flag behind (nor one left over from an earlier session).
  bool raised = WriteWholeFile(NodeFlagFile, NodeFlagText(DoorSession.node));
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

namespace {
// What the fatal-error handler was given, for the sysop's log (the caller sees only the number).
std::string fatalErrorReport;
}  // namespace

int RunDialdex(const std::string& commandTail) {
  // The door's one fatal-error handler. A lock held by another process (the door's error 70)
  // never arrives here: the record reads pass it over themselves.
  try {
    RunDoor(commandTail);
  } catch (const Error& error) {
    fatalErrorReport = "error " + std::to_string(error.number()) + ": " + error.what();
    FatalError(error.number());
  } catch (const std::bad_alloc&) {
    fatalErrorReport = "error " + std::to_string(kErrOutOfMemory) + ": out of memory";
    FatalError(kErrOutOfMemory);
  } catch (const std::exception& error) {
    fatalErrorReport = "error " + std::to_string(kErrIllegalFunction) + ": " + error.what();
    FatalError(kErrIllegalFunction);
  }
  return 0;
}

const std::string& FatalErrorReport() {
  return fatalErrorReport;
}

void FatalError(int errorNumber) {
  ScreenClearWindow();
  std::string number =
      errorNumber >= 0 ? " " + std::to_string(errorNumber) : std::to_string(errorNumber);
  ConsoleWrite("\r\n\r\nError in Module VELDOOR. Error # = " + number + "\r\n\r\n");
  WaitSeconds(5);
  if (!DoorSession.local) ComClose();
  GetPlatform().EndProgram(1);
  throw ProgramEnd{1};  // for a platform whose EndProgram returns
}

void PrintCentered(const std::string& text) {
  PrintText(Centered(text), 0, 1);
}

void PromptCentered(const std::string& text) {
  PrintText(Centered(text), BeepersOn, 0);
}

void PauseForKey() {
  NewLines(1);
  PrintColour(kBrightBlue);
  PrintText(Spaces(26) + "(Press any Key to Continue)", BeepersOn, 1);
  WaitForAnyKey();
}

void PrintRule() {
  PrintColour(kBrightWhite);
  PrintText(std::string(79, '\xC4'), 0, 1);
}

void RemoveNodeFlag() {
  if (!NodeFlagFile.empty() && !FileMissing(NodeFlagFile)) DeleteFile(NodeFlagFile);
}

void MainMenu() {
  for (;;) {
    DrawMainMenu();
    switch (ReadMenuChoice()) {
      case '0':
        return;
      case '1':
        BrowseWholeDatabase();
        break;
      case '2':
        PrimarySearchMenu();
        break;
      case '3':
        ShowStatistics();
        break;
      case '4':
        DoorSession.graphics = DoorSession.graphics ? 0 : 1;
        break;
      case '5':
        BeepersOn = BeepersOn ? 0 : 1;
        break;
      case '?':
        ShowHelp(HelpMode::MainMenu, '?');
        break;
    }
  }
}

void ShowHelp(HelpMode mode, int key) {
  if (mode == HelpMode::MainMenu) {
    ShowMainMenuHelp();
  } else {
    ShowBrowseHelp(key);
  }
}

}  // namespace dex
