// The browser: walks BrowseList one listing record at a time, in either direction, by steps,
// jumps of 10 to 90 entries or non-stop, until the caller quits with Q or ESC; and its key help.
#include "door/browser.h"

#include <array>
#include <optional>
#include <string>

#include "base/colours.h"
#include "base/text.h"
#include "door/door_state.h"
#include "door/node_flag.h"
#include "door/print_helpers.h"
#include "door/record_display.h"
#include "drivers/keys.h"
#include "kit/console.h"
#include "kit/leave.h"
#include "kit/shared_files.h"
#include "listing/formats.h"

namespace dex {

namespace {

[[noreturn]] void ShowEndOfFileNotice(const char* word, std::optional<RecordFile>& database) {
  PrintText("The door just attempted to read past the end of file, please notify the Sysop,", 1, 1);
  PrintText(std::string("giving him the message: ERROR - EOF ") + word, 1, 1);
  PauseForKey();
  database.reset();
  RemoveNodeFlag();
  ReturnToBoard();
}

void CheckEndOfList() {
  if (Door.BrowsePosition != Door.BrowseCount) return;
  NewLines(1);
  PrintColour(kBrightRed);
  PrintCentered("You are currently at the end of the database.  Switching direction.");
  PauseForKey();
  Door.BrowseDirection = -1;
  Door.BrowsePosition = Door.BrowseCount + 1;
  Door.NonStopMode = false;
}

void CheckStartOfList() {
  if (Door.BrowsePosition != 1) return;
  NewLines(1);
  PrintColour(kBrightRed);
  PrintCentered("You are currently at the beginning of the Database.  Switching direction.");
  PauseForKey();
  Door.BrowseDirection = 1;
  Door.BrowsePosition = 0;
  Door.NonStopMode = false;
}

void CheckEnd() {
  if (Door.BrowseDirection == 1) {
    CheckEndOfList();
  } else {
    CheckStartOfList();
  }
}

void StartNonStop() {
  Door.NonStopMode = true;
  ClearScreen();
  PrintColour(kBrightCyan);
  if (Door.BrowseDirection == 1 && Door.BrowsePosition == Door.BrowseCount) {
    PrintColour(kBrightRed);
    NewLines(1);
    PrintCentered("You may not use non-stop forward at the last record.");
    PauseForKey();
    Door.BrowsePosition = Door.BrowseCount - 1;
    Door.NonStopMode = false;
  } else if (Door.BrowseDirection == -1 && Door.BrowsePosition == 1) {
    PrintColour(kBrightRed);
    NewLines(1);
    PrintCentered("You may not use non-stop backwards at the first record.");
    PauseForKey();
    Door.BrowsePosition = 2;
    Door.NonStopMode = false;
  } else {
    PrintCentered(std::string("Entering ") + (Door.BrowseDirection == 1 ? "FORWARD" : "BACKWARD") +
                  " non-stop continuous mode.");
    PrintCentered("After starting, press any key to stop.");
    PauseForKey();
    Door.BrowsePosition -= Door.BrowseDirection;
    ClearScreen();
  }
}

void Jump(int digit) {
  const int32_t jump = 10 * digit;
  if (Door.BrowseDirection == 1) {
    if (Door.BrowsePosition + jump <= Door.BrowseCount) {
      Door.BrowsePosition = Door.BrowsePosition + jump - 1;
      return;
    }
    NewLines(1);
    PrintColour(kBrightRed);
    PrintCentered("Jumping " + std::to_string(jump) + " would read past end of database.");
    PauseForKey();
    Door.BrowsePosition -= 1;
  } else {
    if (Door.BrowsePosition - jump >= 1) {
      Door.BrowsePosition = Door.BrowsePosition - jump + 1;
      return;
    }
    NewLines(1);
    PrintColour(kBrightRed);
    PrintCentered("Jumping " + std::to_string(jump) +
                  " would read past the beginning of the database.");
    PauseForKey();
    Door.BrowsePosition += 1;
  }
}

// The key help, below the status line. A key other than "?" shows it only while the session's
// unrecognised keys are within HelpBudget.
void ShowBrowseHelp(int key) {
  if (key != '?' && Door.UnrecognisedKeyCount > Door.HelpBudget) return;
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

// The caller's cursor keys as the commands they stand for: Down and Right step forward, Up and
// Left backward, Home and End go to the ends. 0 for the other decoded keys (PgUp, PgDn, Insert,
// Delete, function keys), which the browser ignores: they are never unrecognised keys.
int CommandOfCallerKey(int key) {
  switch (key) {
    case kCallerDown:
    case kCallerRight:
      return '+';
    case kCallerUp:
    case kCallerLeft:
      return '-';
    case kCallerHome:
      return 'B';
    case kCallerEnd:
      return 'E';
    default:
      return 0;
  }
}

void ActOnKey(int key) {
  switch (key) {
    case ' ':
    case kKeyEnter:
      CheckEnd();
      return;
    case kKeyEscape:
    case 'Q':
    case 'q':
      Door.QuitBrowse = true;
      return;
    case '+':
      Door.BrowseDirection = 1;
      CheckEndOfList();
      return;
    case '-':
      Door.BrowseDirection = -1;
      CheckStartOfList();
      return;
    case '?':
      ShowBrowseHelp(key);
      Door.BrowsePosition -= Door.BrowseDirection;
      return;
    case 'N':
    case 'n':
      StartNonStop();
      return;
    case 'B':
    case 'b':
      Door.BrowseDirection = 1;
      Door.BrowsePosition = 0;
      return;
    case 'E':
    case 'e':
      Door.BrowseDirection = -1;
      Door.BrowsePosition = Door.BrowseCount + 1;
      return;
    default:
      break;
  }
  if (key >= '1' && key <= '9') {
    Jump(key - '0');
  } else if (key > 126) {
    // Extended keys and bytes above 126 are no commands: the current entry is shown again.
    Door.BrowsePosition -= Door.BrowseDirection;
  } else {
    if (Door.UnrecognisedKeyCount < INT16_MAX) ++Door.UnrecognisedKeyCount;
    ShowBrowseHelp(key);
    Door.BrowsePosition -= Door.BrowseDirection;
  }
}

void ReadCurrentRecord(RecordFile& database, int16_t recordNumber) {
  std::array<unsigned char, kListingRecordLength> buffer;
  // A record another node holds locked is passed over: CurrentRecord keeps what it had.
  if (database.ReadRecord(recordNumber, buffer.data())) {
    Door.CurrentRecord = DecodeListingRecord(buffer.data());
  }
}

// A non-stop run reads its records a block at a time; the blocks last only as long as the run.
void ReadCurrentRecord(RecordBlocks& run, int16_t recordNumber) {
  if (const unsigned char* bytes = run.Record(recordNumber)) {
    Door.CurrentRecord = DecodeListingRecord(bytes);
  }
}

}  // namespace

void ShowBrowseStatus(int32_t position, int32_t count) {
  NewLines(1);
  std::string status = "(" + std::to_string(position) + " of " + std::to_string(count) + ")";
  PrintText(Blanks((22 - static_cast<long>(status.size())) / 2), 0, 0);
  static constexpr std::array<const char*, 21> kPieces = {
      "<SPACE>", " or ", "<RET>", "/", "+", "/", "-", "/", "1", "..", "9",
      "/",       "B",    "/",     "E", "/", "N", "/", "Q", "/", "?"};
  for (std::size_t i = 0; i < kPieces.size(); ++i) {
    PrintColour(i % 2 == 0 ? kBrightYellow : kBrightGreen);
    PrintText(kPieces[i], 0, 0);
  }
  PrintColour(kBrightBlue);
  PrintText("   Direction: ", 0, 0);
  PrintText(Door.BrowseDirection == 1 ? "FORWARD   " : "BACKWARD  ", 0, 0);
  PrintText(status, 0, 1);
}

void BrowseRecords() {
  Door.BrowsePosition = 0;
  Door.BrowseDirection = 1;
  Door.NonStopMode = false;
  Door.QuitBrowse = false;
  // An empty list needs no file: its first step is the end-of-file notice.
  std::optional<RecordFile> database;
  if (Door.BrowseCount > 0) database.emplace(kDatabaseFile, kListingRecordLength);
  std::optional<RecordBlocks> nonStopRun;
  ClearScreen();
  while (!Door.QuitBrowse) {
    Door.BrowsePosition += Door.BrowseDirection;
    if (Door.BrowsePosition > Door.BrowseCount) ShowEndOfFileNotice("FORWARD", database);
    if (Door.BrowsePosition < 1) ShowEndOfFileNotice("BACKWARD", database);
    const int16_t recordNumber = Door.BrowseList.at(static_cast<std::size_t>(Door.BrowsePosition));
    if (Door.NonStopMode) {
      if (!nonStopRun) nonStopRun.emplace(*database);
      ReadCurrentRecord(*nonStopRun, recordNumber);
    } else {
      nonStopRun.reset();  // each step reads its record afresh
      ReadCurrentRecord(*database, recordNumber);
    }
    ShowListingRecord();
    if (Door.NonStopMode) {
      // The first byte of any key stops the run: an Esc does not wait for its window.
      if (GetKey() != 0 || TakeArrivingKey() != 0) Door.NonStopMode = false;
      CheckEnd();
      continue;
    }
    ShowBrowseStatus(Door.BrowsePosition, Door.BrowseCount);
    const int key = AwaitKey(InactivityCheck::kNone,
                             [](int k) { return !IsCallerKey(k) || CommandOfCallerKey(k) != 0; });
    ActOnKey(IsCallerKey(key) ? CommandOfCallerKey(key) : key);
  }
}

}  // namespace dex
