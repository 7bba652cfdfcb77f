// What every search of the door shares: the search variables and their matching rule, the scan
// of a candidate list, what a search choice found, the searches' notices and the step that ends
// a choice.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "listing/formats.h"

namespace dex {

class BoardServices;
class Browser;
class DoorIo;

// The caller's search variables: slots 1-3 of SearchVariables, upper case, never empty while
// counted.
struct SearchVariableSet {
  std::array<std::string, 4> SearchVariables;
  int16_t SearchVariableCount = 0;
};

// What a search choice found: the record numbers to browse, or why there are none.
struct SearchOutcome {
  enum class Why { kMatchesFound, kNoMatches, kNoVariablesGiven, kScanAborted };
  Why why = Why::kNoMatches;
  std::vector<int16_t> BrowseList = std::vector<int16_t>(1, 0);  // slots 1 ... BrowseCount
  int32_t BrowseCount = 0;

  // The records of list slots 1 ... count, as found; none found is kNoMatches.
  static SearchOutcome Found(std::vector<int16_t> list, int32_t count);
  static SearchOutcome Because(Why why);
};

// The caution screen (when showCaution), the help screen and up to three prompts.
SearchVariableSet EnterSearchVariables(DoorIo& io, bool showCaution);
// Whether a search variable occurs in the record's phone, name and hours, a-z upper-cased.
bool RecordMatchesSearchVariables(const ListingRecord& record, const SearchVariableSet& variables);
// The same, or in one of the host names that `services` has for record `recordNumber`.
bool BoardMatchesSearchVariables(const ListingRecord& record, int32_t recordNumber,
                                 const BoardServices& services, const SearchVariableSet& variables);

// A record's search text made straight from its stored bytes (the phone, name and hours lie
// side by side at its start), for the scan of the whole database, which decodes no record.
class SearchText {
 public:
  // Blank until the first fold, as a record with all fields blank.
  SearchText() { text_.fill(' '); }
  // From the record's kListingRecordLength bytes.
  void Fold(const unsigned char* recordBytes);
  // BoardMatchesSearchVariables on the text last folded.
  bool BoardMatches(int32_t recordNumber, const BoardServices& services,
                    const SearchVariableSet& variables) const;

 private:
  std::array<char, kPhoneWidth + kNameWidth + kHoursWidth> text_;
};

// The candidate scan that the search-variables choice and the area-code menu's speed and brand
// choices share: reads the records of CandidateList slots 1 ... n (a block at a time under one
// lock, RecordBlocks; a record another process holds is tested as the record read before it,
// or as a blank record when it is the first) and finds those that `matches` accepts (it is
// given the record and its number).
SearchOutcome KeepMatchingCandidates(
    DoorIo& io, const std::vector<int16_t>& CandidateList, int32_t n,
    const std::function<bool(const ListingRecord&, int32_t recordNumber)>& matches);
// KeepMatchingCandidates with the search variables (over the boards' host names too).
SearchOutcome ScanCandidates(DoorIo& io, const std::vector<int16_t>& CandidateList, int32_t n,
                             const SearchVariableSet& variables, const BoardServices& services);

void ShowBuildingIndex(DoorIo& io);
void ShowNoMatches(DoorIo& io);
void ShowNoVariables(DoorIo& io);
// Browses the matches, or shows the notice of why there are none (a stopped scan gets the
// no-variables notice).
void FinishSearch(DoorIo& io, Browser& browser, const SearchOutcome& outcome);

// The first half of the search-variables choice ("G" in the area-code and class menus):
// EnterSearchVariables; nothing entered gives nullopt (no file is touched). Otherwise the
// building notice, and the variables: the menu then scans its candidates with them.
std::optional<SearchVariableSet> BeginSearchVariablesChoice(DoorIo& io);

// Waits for one of `keys` or Escape (other keys are dropped); returns the key, Escape as '0'.
int WaitForMenuKey(DoorIo& io, const std::string& keys);

// A search menu's loop: `draw`, then a key of `keys` (Escape as '0'). '0' leaves; any other key
// runs `choose`, whose outcome FinishSearch takes, and the menu is drawn afresh.
void RunSearchMenu(DoorIo& io, Browser& browser, const std::function<void()>& draw,
                   const std::string& keys, const std::function<SearchOutcome(int key)>& choose);

}  // namespace dex
