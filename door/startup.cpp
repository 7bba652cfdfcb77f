// The door's start-up: the kit's session, the banner, the update and node flags, the survey of
// the database files and the welcome screen, then the main menu until the caller leaves.
#include "door/startup.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/colours.h"
#include "base/text.h"
#include "door/browser.h"
#include "door/fatal_error.h"
#include "door/main_menu.h"
#include "door/node_flag.h"
#include "door/print_helpers.h"
#include "drivers/address_policy.h"
#include "drivers/files.h"
#include "drivers/platform.h"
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

[[noreturn]] void ShowUpdatingNotice(DoorIo& io, NodeFlag& nodeFlag) {
  io.PrintColour(kBrightRed);
  io.PrintCentered("Sorry, but the database is currently being updated!");
  io.NewLines(1);
  io.PauseForKey();
  io.ClearScreen();
  io.NewLines(10);
  io.PrintColour(kBrightRed);
  io.PrintText("The database is currently being updated by the Sysop so that you can see even", 0,
               1);
  io.PrintText("more PCBoards!  This updating process takes about 10 minutes.  Please try the", 0,
               1);
  io.PrintText("door later.  Thanks for your understanding.", 1, 1);
  io.NewLines(1);
  io.PauseForKey();
  nodeFlag.RemoveNodeFlag();
  io.kit.console.ReturnToBoard();
}

// Whole records in the file; a file that cannot be opened counts as empty.
int32_t MeasureFile(const char* name, std::size_t recordLength,
                    std::vector<std::string>* unreadable) {
  ReadOnlyFile file;
  if (!file.Open(name)) {
    if (unreadable != nullptr) unreadable->push_back(WhyUnreadable(name));
    return 0;
  }
  int64_t length = file.Length();
  file.Close();
  if (length <= 0) return 0;
  int64_t count = length / static_cast<int64_t>(recordLength);
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

DatabaseCounts SurveyDatabase(DoorIo& io) {
  io.PrintColour(kBrightMagenta);
  io.PrintText(Blanks(26) + "Intializing ", 0, 0);
  std::vector<std::string> unreadable;
  DatabaseCounts counts = MeasureDatabase(
      [&io](bool last) {
        if (last) {
          io.PrintText(" DONE", 1, 0);
        } else {
          io.PrintText(".", 0, 0);
        }
      },
      &unreadable);
  // A file that cannot be read counts as empty on the caller's screens; the sysop hears why.
  for (const std::string& why : unreadable)
    io.kit.console.platform().Log(why + " (counted as empty)");
  return counts;
}

void ShowBanner(DoorIo& io) {
  io.ClearScreen();
  io.PrintColour(kBrightWhite);
  io.PrintCentered("Dialdex Door: A Database of PCBoards");
  io.PrintColour(kBrightCyan);
  io.PrintCentered(kVersionText);
  io.PrintCentered(kDateText);
  io.NewLines(2);
  io.PrintColour(kBrightGreen);
  for (const char* line : kCreditLines)
    io.PrintCentered(line);
  io.NewLines(2);
  io.PrintColour(kBrightRed);
  for (const char* line : kContactLines)
    io.PrintCentered(line);
  io.NewLines(2);
  io.PrintColour(kBrightMagenta);
}

// `heldFlag` outlives the door's run: the flag stays held through the fatal-error handler's
// pause, until the session has ended.
void RunDoor(Session& session, const std::string& commandTail, std::optional<NodeFlag>& heldFlag) {
  ReadDoorConfig(session.console, UpperAscii(TrimLeft(commandTail)));
  InitDoor(session.console);

  DoorIo io(session);
  ShowBanner(io);
  NodeFlag& nodeFlag = heldFlag.emplace(session.DoorSession.node);
  // The node flag goes up before the look for UPDATING.NOW, as dexbuild raises its flag before
  // it looks for node flags: whichever comes second sees the other, so a door held up between
  // the two steps cannot let a caller in while a build runs. A caller turned away leaves no
  // flag behind (nor one left over from an earlier session).
  bool raised = nodeFlag.WriteNodeFlag();
  if (!FileMissing(kUpdateFlagFile)) {
    nodeFlag.RemoveNodeFlag();
    ShowUpdatingNotice(io, nodeFlag);
  }
  if (!raised) nodeFlag.RaiseNodeFlag();  // once more, to report why it cannot be made
  const DatabaseCounts counts = SurveyDatabase(io);
  const BoardServices services =
      BoardServices::Load(counts.DatabaseRecordCount, session.console.platform());
  io.NewLines(1);
  io.PauseForKey();
  if (!FileMissing("welcome")) {
    ShowFile(session, "welcome");
    io.PauseForKey();
  }
  // The gateway's rules, read once: where a caller's call to a listed board may go.
  std::optional<GatewayPolicy> gateway;
  Platform& platform = session.console.platform();
  if (platform.GatewayEnabled()) {
    gateway.emplace(platform.GatewayAllowSetting(), ThisHostsAddresses());
    for (const std::string& problem : gateway->problems())
      platform.Log(problem);
  }
  Browser browser(io, nodeFlag, services, gateway ? &*gateway : nullptr);
  MainMenu(io, browser, counts, services);
  nodeFlag.RemoveNodeFlag();
  session.console.ReturnToBoard();
}

}  // namespace

DatabaseCounts MeasureDatabase(const std::function<void(bool last)>& afterEach,
                               std::vector<std::string>* unreadable) {
  DatabaseCounts counts;
  struct Measured {
    const char* name;
    std::size_t recordLength;
    int32_t* count;
  };
  // The database, the area-code index, then the class indexes with 2400 MNP first.
  std::vector<Measured> files = {
      {kDatabaseFile, kListingRecordLength, &counts.DatabaseRecordCount},
      {kAreaCodeIndexFile, kAreaCodeEntryLength, &counts.AreaCodeIndexCount},
      {kModemClasses[kClass2400Mnp].fileName, kRecordIndexEntryLength,
       &counts.IndexCount[kClass2400Mnp]},
  };
  for (const ModemClass& modemClass : kModemClasses) {
    if (modemClass.id == kClass2400Mnp) continue;
    files.push_back(
        {modemClass.fileName, kRecordIndexEntryLength, &counts.IndexCount[modemClass.id]});
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    *files[i].count = MeasureFile(files[i].name, files[i].recordLength, unreadable);
    if (afterEach) afterEach(i + 1 == files.size());
  }
  // Record numbers are 16-bit: records beyond the last number cannot be reached. No build
  // writes an index with more entries than the database has records, so a longer one is
  // damaged: only that many of its entries are read.
  counts.DatabaseRecordCount = std::min<int32_t>(counts.DatabaseRecordCount, kMaxRecords);
  for (std::size_t i = 1; i < files.size(); ++i)
    *files[i].count = std::min(*files[i].count, counts.DatabaseRecordCount);
  return counts;
}

SessionEnd RunDialdex(Session& session, const std::string& commandTail) {
  std::optional<NodeFlag> nodeFlag;
  try {
    RunUnderFatalErrorHandler(session.console, [&] { RunDoor(session, commandTail, nodeFlag); });
  } catch (const SessionEnd& end) {
    return end;
  }
  return SessionEnd{0, {}};  // the door's own exits all end the session: not reached
}

}  // namespace dex
