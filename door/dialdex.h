// The listing door: its state (one instance per process) and its operations.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "listing/formats.h"

namespace dex {

// ---- state of the listing door (start-up and main menu) ----
inline constexpr int16_t ListingRecordLength = 153;
inline constexpr int16_t AreaCodeEntryLength = 5;
inline constexpr int16_t RecordIndexEntryLength = 2;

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
extern const std::array<const char*, 9> ModemClassTexts;  // entries 1-8, entry 0 unused

// Tests: every listing-door state back to its start value.
void ResetDoorState();

// ---- start-up and main menu ----
// The door's main program: command-line tail in, exit status out (the kit ends the program by
// throwing ProgramEnd, which the caller of RunDialdex catches).
int RunDialdex(const std::string& commandTail);
// The fatal-error handler for any error other than 70 (never returns).
[[noreturn]] void FatalError(int errorNumber);
// The number and text of the error that reached the handler, or empty; main writes it on
// standard error, since the local screen may be absent (caller on stdio).
const std::string& FatalErrorReport();
void PrintCentered(const std::string& text);
void PromptCentered(const std::string& text);
void PauseForKey();
void PrintRule();
void RemoveNodeFlag();
void MainMenu();
enum class HelpMode { MainMenu, Browse };
void ShowHelp(HelpMode mode, int key);

// ---- browser and record display ----
void BrowseRecords();
void ShowBrowseStatus(int32_t position, int32_t count);
void ShowListingRecord();

// ---- searches ----
void PrimarySearchMenu();
void AreaCodeSearchMenu();
void FilterRangeByBaud(const std::string& pattern);
void Search9600Menu();
void SearchMnpMenu();
void LoadClassIndex(const std::string& fileName, int32_t count);
void GlobalSearchAll();
void EnterSearchVariables();
void ScanCandidates(int32_t n);
bool RecordMatchesSearchVariables(const ListingRecord& record);
void ShowBuildingIndex();
void ShowNoMatches();
void ShowNoVariables();
void FinishSearch();

}  // namespace dex
