// The listing door's state: one instance for the whole process.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "listing/formats.h"

namespace dex {

// ---- measured at start-up ----
extern int32_t DatabaseRecordCount;
extern int32_t AreaCodeIndexCount;
extern int32_t Mnp2400IndexCount, Index9600Count, UsrIndexCount, HayIndexCount, MicIndexCount,
    EviIndexCount, TelIndexCount, V32IndexCount;
extern int16_t BeepersOn;
extern int16_t HelpBudget;
extern int16_t UnrecognisedKeyCount;
extern std::string NodeFlagFile;  // "NODE_USE." + node

// ---- browser ----
// Record numbers to show, slots 1 ... BrowseCount (slot 0 unused). Sized from the database and
// the indexes, so any list the 16-bit record numbers allow fits; writers grow it as needed.
extern std::vector<int16_t> BrowseList;
extern int32_t BrowseCount;
extern ListingRecord CurrentRecord;

// ---- searches ----
extern std::vector<int16_t> CandidateList;          // slots 1 ... n, slot 0 unused
extern std::array<std::string, 4> SearchVariables;  // slots 1-3
extern int16_t SearchVariableCount;
extern int32_t MatchCount;
extern int16_t MatchesFound, NoVariablesGiven, ShowCaution;
extern std::string SelectedAreaCode;
extern int32_t RangeFirst, RangeLast;
extern std::string FilterPattern;
extern int16_t ScanAborted;

// Tests: every listing-door state back to its start value.
void ResetDoorState();

}  // namespace dex
