// The browser: walks BrowseList one listing record at a time, in either direction, by steps,
// jumps of 10 to 90 entries or non-stop, until the caller quits with Q or ESC; and its key help.
#include "door/browser.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/colours.h"
#include "base/text.h"
#include "door/database.h"
#include "door/node_flag.h"
#include "door/print_helpers.h"
#include "door/record_display.h"
#include "drivers/keys.h"
#include "kit/board_call.h"
#include "kit/key.h"
#include "kit/shared_files.h"
#include "listing/formats.h"

namespace dex {

namespace {

enum class BrowseCommand {
  kNext,
  kForward,
  kBackward,
  kBeginning,
  kEnd,
  kNonStop,
  kQuit,
  kJump,
  kCall,  // offered only for a record whose board the gateway may call
  kHelp,
};

// One key of the browser: what gives it, what it does, and how the status line's key list and
// the help screen name it. Pieces alternate key names (yellow) and words (green).
struct BrowserKey {
  BrowseCommand command;
  std::string_view chars;  // the characters that give it, as GetKey gives them (upper case)
  std::array<std::optional<CallerKey>, 2> callerKeys;  // the caller's cursor keys that give it
  int statusOrder;                                     // its place in the status line
  std::array<std::string_view, 3> status;              // its pieces there
  std::array<std::string_view, 4> help;  // its line of the help screen; none: the line before's
};

// In the order of the help screen.
// clang-format off
constexpr std::array<BrowserKey, 10> kBrowserKeys = {{
    {BrowseCommand::kNext, "\r ", {}, 0, {"<SPACE>", " or ", "<RET>"},
     {"<enter>", " or ", "<space>", " for next record using current direction."}},
    {BrowseCommand::kForward, "+", {CallerKey::kDown, CallerKey::kRight}, 1, {"+"},
     {"+", " or ", "-", " to set direction to forward or backward."}},
    {BrowseCommand::kBackward, "-", {CallerKey::kUp, CallerKey::kLeft}, 2, {"-"}, {}},
    {BrowseCommand::kBeginning, "B", {CallerKey::kHome}, 4, {"B"},
     {"B", " to move directly to beginning of database."}},
    {BrowseCommand::kEnd, "E", {CallerKey::kEnd}, 5, {"E"},
     {"E", " to move directly to the end of the database."}},
    {BrowseCommand::kNonStop, "N", {}, 6, {"N"},
     {"N", " to set non-stop continuous mode in current direction."}},
    {BrowseCommand::kQuit, "Q\x1b", {}, 7, {"Q"}, {"Q", " or ", "<ESC>", " to quit to main menu."}},
    {BrowseCommand::kJump, "123456789", {}, 3, {"1", "..", "9"},
     {"1", " to ", "9", " to jump 10 to 90 records in current direction."}},
    {BrowseCommand::kCall, "C", {}, 8, {"C"},
     {"C", " to connect to this board on the internet, and come back."}},
    {BrowseCommand::kHelp, "?", {}, 9, {"?"}, {"?", " to display this help."}},
}};
// clang-format on

// The browser's key for a key, or null: a character it has no command for, a caller's key it
// ignores (PgUp, PgDn, Insert, Delete, the function keys), or any other kind. The call is a key
// only where it is offered (`call`).
const BrowserKey* BrowserKeyOf(const Key& key, bool call) {
  for (const BrowserKey& entry : kBrowserKeys) {
    if (entry.command == BrowseCommand::kCall && !call) continue;
    if (key.IsChar() && key.Char() < 128 &&
        entry.chars.find(static_cast<char>(key.Char())) != std::string_view::npos) {
      return &entry;
    }
    for (const std::optional<CallerKey>& caller : entry.callerKeys) {
      if (caller && key.Is(*caller)) return &entry;
    }
  }
  return nullptr;
}

// The keys a browse waits for: every character and local key (those it has no command for are
// answered too), the caller's keys it has a command for, and the end of the sysop's chat or
// shell (the Enter it used to be). A status page change is the sysop's alone: it is no key of
// the caller's, and the browse waits on.
bool BrowseTakes(const Key& key) {
  switch (key.kind()) {
    case Key::Kind::kChar:
    case Key::Kind::kLocalKey:
      return true;
    case Key::Kind::kCallerKey:
      return BrowserKeyOf(key, false) != nullptr;
    case Key::Kind::kSysopEvent:
      return key.SysopReturned();
    case Key::Kind::kNone:
      return false;
  }
  return false;
}

void ReadRecord(RecordFile& database, int16_t recordNumber, ListingRecord& record) {
  std::array<unsigned char, kListingRecordLength> buffer;
  // A record another node holds locked is passed over: the record keeps what it had.
  if (database.ReadRecord(recordNumber, buffer.data())) record = DecodeListingRecord(buffer.data());
}

// A non-stop run reads its records a block at a time; the blocks last only as long as the run.
void ReadRecord(RecordBlocks& run, int16_t recordNumber, ListingRecord& record) {
  if (const unsigned char* bytes = run.Record(recordNumber)) record = DecodeListingRecord(bytes);
}

}  // namespace

// Where a browse is: the slot shown, the direction, non-stop output, the quit.
struct Browser::Walk {
  int32_t BrowsePosition = 1;   // the slot on the screen
  int32_t BrowseDirection = 1;  // +1 forward, -1 backward
  int32_t BrowseCount = 0;
  bool NonStopMode = false;
  bool QuitBrowse = false;
};

void Browser::ShowNotice(const std::string& text) {
  io_.NewLines(1);
  io_.PrintColour(kBrightRed);
  io_.PrintCentered(text);
  io_.PauseForKey();
}

void Browser::ShowEndOfFileNotice(const char* word) {
  io_.PrintText("The door just attempted to read past the end of file, please notify the Sysop,", 1,
                1);
  io_.PrintText(std::string("giving him the message: ERROR - EOF ") + word, 1, 1);
  io_.PauseForKey();
  nodeFlag_.RemoveNodeFlag();
  io_.kit.console.ReturnToBoard();
}

// A step in the walk's direction; at the end the walk has reached, the direction switches
// instead (the notice says so) and the slot stays.
int32_t Browser::Next(Walk& walk) {
  const bool forward = walk.BrowseDirection == 1;
  if (walk.BrowsePosition != (forward ? walk.BrowseCount : 1)) {
    return walk.BrowsePosition + walk.BrowseDirection;
  }
  ShowNotice(forward ? "You are currently at the end of the database.  Switching direction."
                     : "You are currently at the beginning of the Database.  Switching direction.");
  walk.BrowseDirection = -walk.BrowseDirection;
  walk.NonStopMode = false;
  return walk.BrowsePosition;
}

// Non-stop output from the slot shown (which is shown again first); refused at the end it
// would start from.
int32_t Browser::StartNonStop(Walk& walk) {
  walk.NonStopMode = true;
  io_.ClearScreen();
  io_.PrintColour(kBrightCyan);
  const bool forward = walk.BrowseDirection == 1;
  if (walk.BrowsePosition == (forward ? walk.BrowseCount : 1)) {
    io_.PrintColour(kBrightRed);
    io_.NewLines(1);
    io_.PrintCentered(forward ? "You may not use non-stop forward at the last record."
                              : "You may not use non-stop backwards at the first record.");
    io_.PauseForKey();
    walk.NonStopMode = false;
  } else {
    io_.PrintCentered(std::string("Entering ") + (forward ? "FORWARD" : "BACKWARD") +
                      " non-stop continuous mode.");
    io_.PrintCentered("After starting, press any key to stop.");
    io_.PauseForKey();
    io_.ClearScreen();
  }
  return walk.BrowsePosition;
}

int32_t Browser::Jump(int digit, Walk& walk) {
  const int32_t jump = 10 * digit;
  if (walk.BrowseDirection == 1) {
    if (walk.BrowsePosition + jump <= walk.BrowseCount) return walk.BrowsePosition + jump;
    ShowNotice("Jumping " + std::to_string(jump) + " would read past end of database.");
  } else {
    if (walk.BrowsePosition - jump >= 1) return walk.BrowsePosition - jump;
    ShowNotice("Jumping " + std::to_string(jump) +
               " would read past the beginning of the database.");
  }
  return walk.BrowsePosition;
}

// The key help, below the status line. Unasked (an unrecognised key), it is shown only while
// the session's unrecognised keys are within HelpBudget.
void Browser::ShowBrowseHelp(bool asked) {
  if (!asked && UnrecognisedKeyCount > HelpBudget) return;
  const bool call = CallableService() != nullptr;
  io_.PrintRule();
  for (std::size_t k = 0; k < kBrowserKeys.size(); ++k) {
    if (kBrowserKeys[k].command == BrowseCommand::kCall && !call) continue;
    const auto& pieces = kBrowserKeys[k].help;
    if (pieces[0].empty()) continue;  // named on the line before
    const std::size_t count = pieces[2].empty() ? 2 : 4;
    for (std::size_t i = 0; i < count; ++i) {
      io_.PrintColour(i % 2 == 0 ? kBrightYellow : kBrightGreen);
      io_.PrintText(pieces[i], 0, i + 1 == count ? 1 : 0);
    }
  }
  io_.NewLines(1);
  io_.PauseForKey();
}

const Service* Browser::CallableService() const {
  if (gateway_ == nullptr) return nullptr;
  for (const Service& service : services_.Of(shownRecord_)) {
    // SSH and RLogin are shown, not called: the door speaks telnet only, and could not carry a
    // caller's own SSH keys or RLogin user to the board.
    if (service.protocol == ServiceProtocol::kTelnet) return &service;
  }
  return nullptr;
}

// The call to the board on the screen, asked first; back at the same record afterwards.
int32_t Browser::CallBoard(Walk& walk) {
  const Service* service = CallableService();
  if (service == nullptr) return walk.BrowsePosition;
  const Service board = *service;
  const std::string name(TrimRight(FieldView(CurrentRecord.bbsSysopName)));
  io_.NewLines(1);
  io_.PrintColour(kBrightCyan);
  io_.PrintText(
      std::string("To come back to DIALDEX from the board, press ") + kComeBackKeyName + ".", 0, 1);
  io_.PrintColour(kBrightWhite);
  io_.PrintText("Connect to " + name + " at " + board.host + " port " + std::to_string(board.port) +
                    " (Y/N)? ",
                io_.BeepersOn, 0);
  const Key answer = io_.AwaitKey(InactivityCheck::kNone, [](const Key& k) {
    return k.Is('Y') || k.Is('N') || k.Is(kKeyEscape) || k.Is(kKeyEnter);
  });
  io_.PrintText(answer.Is('Y') ? "Y" : "N", 0, 1);
  if (answer.Is('Y')) {
    ::dex::CallBoard(io_.kit, *gateway_, name, board.host, board.port);
    io_.PauseForKey();
    io_.ClearScreen();
  }
  return walk.BrowsePosition;
}

void Browser::ShowBrowseStatus(int32_t position, int32_t count, int32_t direction) {
  io_.NewLines(1);
  std::string status = "(" + std::to_string(position) + " of " + std::to_string(count) + ")";
  const bool call = CallableService() != nullptr;
  // The call's "/C" comes out of the blanks in front, so that the line stays within 79 columns.
  const long callWidth = call ? 2 : 0;
  io_.PrintText(Blanks(std::max(0L, (22 - static_cast<long>(status.size()) - callWidth) / 2)), 0,
                0);
  std::array<const BrowserKey*, kBrowserKeys.size()> inOrder{};
  for (const BrowserKey& entry : kBrowserKeys)
    inOrder[static_cast<std::size_t>(entry.statusOrder)] = &entry;
  bool yellow = true;
  bool first = true;
  auto piece = [&](std::string_view text) {
    io_.PrintColour(yellow ? kBrightYellow : kBrightGreen);
    io_.PrintText(text, 0, 0);
    yellow = !yellow;
  };
  for (const BrowserKey* entry : inOrder) {
    if (entry->command == BrowseCommand::kCall && !call) continue;
    if (!first) piece("/");
    first = false;
    for (std::string_view text : entry->status) {
      if (!text.empty()) piece(text);
    }
  }
  io_.PrintColour(kBrightBlue);
  io_.PrintText("   Direction: ", 0, 0);
  io_.PrintText(direction == 1 ? "FORWARD   " : "BACKWARD  ", 0, 0);
  io_.PrintText(status, 0, 1);
}

// What a key does; returns the slot to show next.
int32_t Browser::ActOnKey(const Key& key, Walk& walk) {
  // The end of the sysop's chat or shell is the Enter it used to be.
  const BrowserKey* entry =
      key.SysopReturned() ? &kBrowserKeys[0] : BrowserKeyOf(key, CallableService() != nullptr);
  if (entry == nullptr) {
    // Extended keys and bytes above 126 are no commands: the current entry is shown again.
    if (!key.IsChar() || key.Char() > 126) return walk.BrowsePosition;
    if (UnrecognisedKeyCount < INT16_MAX) ++UnrecognisedKeyCount;
    ShowBrowseHelp(false);
    return walk.BrowsePosition;
  }
  switch (entry->command) {
    case BrowseCommand::kNext:
      return Next(walk);
    case BrowseCommand::kForward:
      walk.BrowseDirection = 1;
      return Next(walk);
    case BrowseCommand::kBackward:
      walk.BrowseDirection = -1;
      return Next(walk);
    case BrowseCommand::kBeginning:
      walk.BrowseDirection = 1;
      return 1;
    case BrowseCommand::kEnd:
      walk.BrowseDirection = -1;
      return walk.BrowseCount;
    case BrowseCommand::kNonStop:
      return StartNonStop(walk);
    case BrowseCommand::kQuit:
      walk.QuitBrowse = true;
      return walk.BrowsePosition;
    case BrowseCommand::kJump:
      return Jump(key.Char() - '0', walk);
    case BrowseCommand::kCall:
      return CallBoard(walk);
    case BrowseCommand::kHelp:
      ShowBrowseHelp(true);
      return walk.BrowsePosition;
  }
  return walk.BrowsePosition;
}

void Browser::BrowseRecords(const std::vector<int16_t>& BrowseList, int32_t BrowseCount) {
  Walk walk;
  walk.BrowseCount = BrowseCount;
  // An empty list needs no file: its first step is the end-of-file notice.
  std::optional<RecordFile> database;
  if (BrowseCount > 0) database.emplace(kDatabaseFile, kListingRecordLength);
  std::optional<RecordBlocks> nonStopRun;
  io_.ClearScreen();
  while (!walk.QuitBrowse) {
    if (walk.BrowsePosition > BrowseCount) {
      database.reset();
      ShowEndOfFileNotice("FORWARD");
    }
    if (walk.BrowsePosition < 1) {
      database.reset();
      ShowEndOfFileNotice("BACKWARD");
    }
    const int16_t recordNumber = BrowseList.at(static_cast<std::size_t>(walk.BrowsePosition));
    if (walk.NonStopMode) {
      if (!nonStopRun) nonStopRun.emplace(*database);
      ReadRecord(*nonStopRun, recordNumber, CurrentRecord);
    } else {
      nonStopRun.reset();  // each step reads its record afresh
      ReadRecord(*database, recordNumber, CurrentRecord);
    }
    shownRecord_ = recordNumber;
    ShowListingRecord(io_, CurrentRecord, services_.Of(recordNumber));
    if (walk.NonStopMode) {
      // The first byte of any key stops the run: an Esc does not wait for its window.
      if (!io_.GetKey().Idle() || !io_.TakeArrivingKey().IsNone()) walk.NonStopMode = false;
      walk.BrowsePosition = Next(walk);
      continue;
    }
    ShowBrowseStatus(walk.BrowsePosition, BrowseCount, walk.BrowseDirection);
    walk.BrowsePosition = ActOnKey(io_.AwaitKey(InactivityCheck::kNone, BrowseTakes), walk);
  }
}

}  // namespace dex
