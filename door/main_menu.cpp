// The main menu: browse, search, statistics, colour and bells, help, and the way out.
#include "door/main_menu.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/colours.h"
#include "door/area_code_search.h"
#include "door/browser.h"
#include "door/database.h"
#include "door/print_helpers.h"
#include "drivers/files.h"
#include "drivers/keys.h"
#include "drivers/platform.h"
#include "kit/show_file.h"
#include "listing/formats.h"

namespace dex {

namespace {

// Item k is indented margin + k * step blanks, so the choices run down the screen as a staircase:
// "1" starts after 5 blanks and "0", the sixth, after 55. With its 21 characters that last item
// ends at column 76, which leaves little room for a seventh or for longer text.
void DrawMainMenu(DoorIo& io, const DatabaseCounts& counts) {
  io.ClearScreen();
  const int margin = 5, step = 10;
  io.PrintColour(kBrightGreen);
  io.PrintCentered("DIALDEX MAIN MENU");
  io.NewLines(1);
  io.PrintColour(kGreen);
  io.PrintCentered("(" + std::to_string(counts.DatabaseRecordCount) +
                   " PCBoards are currently in the database)");
  io.PrintRule();
  io.NewLines(2);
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
    io.PrintColour(choices[k].colour);
    io.PrintItem(margin + static_cast<int>(k) * step, choices[k].text);
    // PrintItem has already ended the item's own line, so linesAfter counts the blank rows below
    // it.
    io.NewLines(choices[k].linesAfter);
  }
  io.PrintRule();
  io.NewLines(1);
  io.PrintColour(kBrightCyan);
  io.PromptCentered("Please Enter Your Choice: ");
}

// Waits for 0-5 or "?" (ESC is taken as 0) and echoes it.
char ReadMenuChoice(DoorIo& io) {
  // The filter lets through just the keys that MainMenu's switch has a case for, which is why the
  // switch has no default. A new choice needs a change in both places.
  const Key key = io.AwaitKey(InactivityCheck::kNone, [](const Key& k) {
    return k.Is(kKeyEscape) || (k.Char() >= '0' && k.Char() <= '5') || k.Is('?');
  });
  // Escape becomes '0' before the echo, so the caller sees the choice that was made and no ESC
  // byte goes out.
  const char choice = key.Is(kKeyEscape) ? '0' : static_cast<char>(key.Char());
  io.PrintText(std::string(1, choice), 0, 0);
  return choice;
}

// Browse lists count from 1 and slot 0 is a filler: 8 records give {0, 1, 2, ... 8} with a count
// of 8, and an empty database gives {0} with a count of 0. Entries are int16_t, so record numbers
// have to stay within 32767.
void BrowseWholeDatabase(Browser& browser, const DatabaseCounts& counts) {
  const int32_t BrowseCount = counts.DatabaseRecordCount;
  std::vector<int16_t> BrowseList(static_cast<std::size_t>(BrowseCount) + 1, 0);
  for (int32_t i = 1; i <= BrowseCount; ++i)
    BrowseList[static_cast<std::size_t>(i)] = static_cast<int16_t>(i);
  browser.BrowseRecords(BrowseList, BrowseCount);
}

void ShowStatistics(DoorIo& io) {
  io.ClearScreen();
  if (FileMissing(kReportFile)) {
    // The reason goes to the log, while the caller gets only the general notice below.
    io.kit.console.platform().Log(WhyUnreadable(kReportFile));
    io.PrintColour(kBrightRed);
    io.NewLines(8);
    io.PrintCentered("The statistics file is MISSING.  Please notify the Sysop.");
  } else {
    ShowFile(io.kit, kReportFile);
  }
  // Both branches end here, because MainMenu clears the screen as soon as this returns.
  io.PauseForKey();
}

void ShowMainMenuHelp(DoorIo& io) {
  io.ClearScreen();
  io.NewLines(5);
  io.PrintColour(kBrightYellow);
  io.PrintText("1", 0, 0);
  io.PrintColour(kBrightGreen);
  io.PrintText(" - Browse the Database.  This option will allow you to browse the", 0, 1);
  io.PrintText("    entire world listing of  PCBoards,  sorted by  phone  number.", 0, 1);
  io.NewLines(1);
  io.PrintColour(kBrightYellow);
  io.PrintText("2", 0, 0);
  io.PrintColour(kBrightGreen);
  io.PrintText(" - Search the Database.   This option will allow you to trim down", 0, 1);
  io.PrintText("    the global listing quite a bit.  It will allow you to trim it", 0, 1);
  io.PrintText("    down to a subset containing only those  numbers that  are  of", 0, 1);
  io.PrintText("    value to you.", 0, 1);
  io.NewLines(1);
  io.PauseForKey();
}

}  // namespace

// Each action returns to the loop, which draws the menu afresh, so a changed colour or bell
// setting shows at once.
void MainMenu(DoorIo& io, Browser& browser, const DatabaseCounts& counts,
              const BoardServices& services) {
  for (;;) {
    DrawMainMenu(io, counts);
    switch (ReadMenuChoice(io)) {
      case '0':
        return;
      case '1':
        BrowseWholeDatabase(browser, counts);
        break;
      case '2':
        PrimarySearchMenu(io, browser, counts, services);
        break;
      case '3':
        ShowStatistics(io);
        break;
      case '4':
        // DoorIo::graphics() tests for exactly 1, so the toggle writes 1 or 0 and no other value.
        io.kit.DoorSession.graphics = io.kit.DoorSession.graphics ? 0 : 1;
        break;
      case '5':
        io.BeepersOn = io.BeepersOn ? 0 : 1;
        break;
      case '?':
        ShowMainMenuHelp(io);
        break;
    }
  }
}

}  // namespace dex
