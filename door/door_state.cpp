// The listing door's state: one instance for the whole process.
#include "door/door_state.h"

namespace dex {

int32_t DatabaseRecordCount = 0;
int32_t AreaCodeIndexCount = 0;
int32_t Mnp2400IndexCount = 0, Index9600Count = 0, UsrIndexCount = 0, HayIndexCount = 0,
        MicIndexCount = 0, EviIndexCount = 0, TelIndexCount = 0, V32IndexCount = 0;
int16_t BeepersOn = 1;
int16_t HelpBudget = 7;
int16_t UnrecognisedKeyCount = 0;
std::string NodeFlagFile;

std::vector<int16_t> BrowseList(1, 0);
int32_t BrowseCount = 0;
ListingRecord CurrentRecord;

std::vector<int16_t> CandidateList(1, 0);
std::array<std::string, 4> SearchVariables;
int16_t SearchVariableCount = 0;
int32_t MatchCount = 0;
int16_t MatchesFound = 0, NoVariablesGiven = 0, ShowCaution = 0;
std::string SelectedAreaCode;
int32_t RangeFirst = 0, RangeLast = 0;
std::string FilterPattern;
int16_t ScanAborted = 0;

void ResetDoorState() {
  DatabaseRecordCount = 0;
  AreaCodeIndexCount = 0;
  Mnp2400IndexCount = Index9600Count = UsrIndexCount = HayIndexCount = 0;
  MicIndexCount = EviIndexCount = TelIndexCount = V32IndexCount = 0;
  BeepersOn = 1;
  HelpBudget = 7;
  UnrecognisedKeyCount = 0;
  NodeFlagFile.clear();

  BrowseList.assign(1, 0);
  BrowseCount = 0;
  CurrentRecord.Clear();

  CandidateList.assign(1, 0);
  for (auto& variable : SearchVariables)
    variable.clear();
  SearchVariableCount = 0;
  MatchCount = 0;
  MatchesFound = NoVariablesGiven = ShowCaution = 0;
  SelectedAreaCode.clear();
  RangeFirst = RangeLast = 0;
  FilterPattern.clear();
  ScanAborted = 0;
}

}  // namespace dex
