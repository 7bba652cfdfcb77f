// The main menu: browse, search, statistics, colour and bells, help, and the way out.
#include "door/main_menu.h"

#include <array>
#include <cstdint>
#include <string>

#include "base/colours.h"
#include "door/area_code_search.h"
#include "door/browser.h"
#include "door/door_state.h"
#include "door/print_helpers.h"
#include "door/search_variables.h"
#include "drivers/files.h"
#include "drivers/keys.h"
#include "kit/console.h"
#include "kit/session.h"
#include "kit/show_file.h"
#include "listing/formats.h"

namespace dex {

namespace {

void DrawMainMenu() {
  ClearScreen();
  const int margin = 5, step = 10;
  PrintColour(kBrightGreen);
  PrintCentered("DIALDEX MAIN MENU");
  NewLines(1);
  PrintColour(kGreen);
  PrintCentered("(" + std::to_string(Door.DatabaseRecordCount) +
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
    PrintItem(margin + static_cast<int>(k) * step, choices[k].text);
    NewLines(choices[k].linesAfter);
  }
  PrintRule();
  NewLines(1);
  PrintColour(kBrightCyan);
  PromptCentered("Please Enter Your Choice: ");
}

// Waits for 0-5 or "?" (ESC is taken as 0) and echoes it.
char ReadMenuChoice() {
  const int key = AwaitKey(InactivityCheck::kNone, [](int k) {
    return k == kKeyEscape || (k >= '0' && k <= '5') || k == '?';
  });
  const char choice = key == kKeyEscape ? '0' : static_cast<char>(key);
  PrintText(std::string(1, choice), 0, 0);
  return choice;
}

void BrowseWholeDatabase() {
  Door.BrowseCount = Door.DatabaseRecordCount;
  SizeList(Door.BrowseList, Door.BrowseCount);
  for (int32_t i = 1; i <= Door.BrowseCount; ++i)
    Door.BrowseList[i] = static_cast<int16_t>(i);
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

}  // namespace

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
        Door.BeepersOn = Door.BeepersOn ? 0 : 1;
        break;
      case '?':
        ShowMainMenuHelp();
        break;
    }
  }
}

}  // namespace dex
