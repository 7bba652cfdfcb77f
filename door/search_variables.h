// What every search of the door shares: the search variables and their matching rule, the scan
// of a candidate list into BrowseList, the searches' notices and the step that ends a choice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "listing/formats.h"

namespace dex {

// The caution screen (when ShowCaution, which it clears), the help screen and up to three
// prompts; sets SearchVariables and SearchVariableCount.
void EnterSearchVariables();
// Whether a search variable occurs in the record's phone, name and hours, a-z upper-cased.
bool RecordMatchesSearchVariables(const ListingRecord& record);
// Keeps the CandidateList records (slots 1 ... n) that match a search variable in BrowseList;
// sets MatchCount, BrowseCount and MatchesFound.
void ScanCandidates(int32_t n);
void ShowBuildingIndex();
void ShowNoMatches();
void ShowNoVariables();
// Browses the matches, or shows the no-variables or no-matches notice.
void FinishSearch();

// The first half of the search-variables choice ("G" in the area-code and class menus):
// EnterSearchVariables; with nothing entered, MatchesFound = 0 and NoVariablesGiven = 1 and the
// result is false (no file is touched). Otherwise NoVariablesGiven = 0, ShowBuildingIndex, and
// the result is true: the menu then fills CandidateList and calls ScanCandidates.
bool BeginSearchVariablesChoice();

// Waits for one of `keys` or Escape (other keys are dropped); returns the key, Escape as '0'.
int WaitForMenuKey(const std::string& keys);

// A search menu's loop: `draw`, then a key of `keys` (Escape as '0'). '0' leaves; any other key
// clears MatchesFound and NoVariablesGiven, runs `choose` (which sets them), then FinishSearch,
// and the menu is drawn afresh.
void RunSearchMenu(void (*draw)(), const std::string& keys, void (*choose)(int key));

// Makes list able to hold slots 1 ... count (slot 0 unused).
void SizeList(std::vector<int16_t>& list, int32_t count);

// The candidate scan that the search-variables choice and the area-code menu's speed and brand
// choices share: reads the records of CandidateList slots 1 ... n (a block at a time under one
// lock, RecordBlocks; a record another process holds leaves CurrentRecord as it was), keeps in
// BrowseList the records that `matches` accepts, and sets MatchCount, BrowseCount and MatchesFound.
void KeepMatchingCandidates(int32_t n, bool (*matches)(const ListingRecord&, const void*),
                            const void* context);

}  // namespace dex
