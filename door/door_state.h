// The listing door's state: one instance for the whole process (Door), shared by start-up, the
// main menu, the browser and the searches. Tests start from a fresh one: Door = DoorState{}.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "listing/flag_files.h"
#include "listing/formats.h"
#include "listing/modem_classes.h"

namespace dex {

struct DoorState {
  // ---- measured at start-up: whole records of each file, 0 for a file that cannot be opened ----
  int32_t DatabaseRecordCount = 0;
  int32_t AreaCodeIndexCount = 0;
  // The entries of each modem-class index by its ModemClassId: IndexCount[kClass9600] is the
  // count of 9600.idx, IndexCount[kClass2400Mnp] that of 2400mnp.idx.
  std::array<int32_t, kModemClassCount> IndexCount{};

  // ---- the session ----
  int16_t BeepersOn = 1;     // the door's prompts ring the caller's bell; main-menu choice 5
  std::string NodeFlagFile;  // "NODE_USE." + node
  HeldFlag NodeFlag;         // held from the flag's raising until the door ends

  // ---- browser ----
  // Record numbers to show, slots 1 ... BrowseCount (slot 0 unused). Sized from the database and
  // the indexes, so any list the 16-bit record numbers allow fits; writers grow it as needed.
  std::vector<int16_t> BrowseList = std::vector<int16_t>(1, 0);
  int32_t BrowseCount = 0;
  ListingRecord CurrentRecord;  // every read of dialdex.rnd goes here
  // Unrecognised keys bring up the help by themselves while there are at most HelpBudget of
  // them in the session.
  int16_t HelpBudget = 7;
  int16_t UnrecognisedKeyCount = 0;
  // Afresh on every browse.
  int32_t BrowsePosition = 0;   // slot last shown
  int32_t BrowseDirection = 1;  // +1 forward, -1 backward
  bool NonStopMode = false;
  bool QuitBrowse = false;

  // ---- searches ----
  std::vector<int16_t> CandidateList = std::vector<int16_t>(1, 0);  // slots 1 ... n, 0 unused
  std::array<std::string, 4> SearchVariables;  // slots 1-3, upper case, never empty while counted
  int16_t SearchVariableCount = 0;
  int32_t MatchCount = 0;
  int16_t MatchesFound = 0;      // outcome of a menu choice: BrowseList holds matches
  int16_t NoVariablesGiven = 0;  // outcome of a menu choice: no search variable entered
  int16_t ShowCaution = 0;       // the next variable entry shows the caution screen first
  // The area-code search: the code found in areacode.idx (empty while none is), its records.
  std::string SelectedAreaCode;
  int32_t RangeFirst = 0, RangeLast = 0;
  std::string FilterPattern;  // what an area-code menu choice looks for in baudSupport
  int16_t ScanAborted = 0;    // the caller stopped the whole-database scan

  std::string ErrorReport;  // what reached the fatal-error handler, for the sysop's log
};

extern DoorState Door;

}  // namespace dex
