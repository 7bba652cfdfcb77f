// Helpers that the search menus share (the area-code, modem-class and global searches).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "listing/formats.h"

namespace dex {

// The colours of the search screens.
namespace searchcolour {
inline constexpr const char* kBrightWhite = "\x1b[0;1;37m";
inline constexpr const char* kBrightCyan = "\x1b[0;1;36m";
inline constexpr const char* kBrightGreen = "\x1b[0;1;32m";
inline constexpr const char* kWhite = "\x1b[0;37m";
inline constexpr const char* kBrightRed = "\x1b[0;1;31m";
inline constexpr const char* kBrightMagenta = "\x1b[0;1;35m";
inline constexpr const char* kBrightYellow = "\x1b[0;1;33m";
inline constexpr const char* kBrightBlue = "\x1b[0;1;34m";
}  // namespace searchcolour

// The first half of the search-variables choice ("G" in the area-code and class menus):
// EnterSearchVariables; with nothing entered, MatchesFound = 0 and NoVariablesGiven = 1 and the
// result is false (no file is touched). Otherwise NoVariablesGiven = 0, ShowBuildingIndex, and
// the result is true: the menu then fills CandidateList and calls ScanCandidates.
bool BeginSearchVariablesChoice();

// SearchText of a record: phone + bbsSysopName + hoursFeatures with their padding, a-z
// upper-cased (136 bytes).
std::string SearchTextOf(const ListingRecord& record);

// Upper-cases a-z only; every other byte stays.
std::string UpperAscii(std::string text);

// Polls GetKey until it returns one of `keys` (Escape counts as '0' when `escapeIsZero`), waiting
// with PollWait after every empty poll. Returns the accepted key (Escape as '0').
int WaitForMenuKey(const std::string& keys, bool escapeIsZero = true);

// Makes list able to hold slots 1 ... count (slot 0 unused).
void SizeList(std::vector<int16_t>& list, int32_t count);

// The candidate scan that the search-variables choice and the area-code menu's speed and brand
// choices share: reads CandidateList slots 1 ... n (lock, read, unlock each; a record another
// process holds leaves CurrentRecord as it was), keeps in BrowseList the records that `matches`
// accepts, and sets MatchCount, BrowseCount and MatchesFound.
void KeepMatchingCandidates(int32_t n, bool (*matches)(const ListingRecord&, const void*),
                            const void* context);

// Reads entries 1 ... count of a modem-class index into list slots 1 ... kept, lock/read/unlock
// per entry. An entry naming a record outside 1 ... DatabaseRecordCount is skipped; an entry
// whose read another process blocks keeps the previous entry's value. Opens nothing when count
// is 0. Returns the number of slots kept.
int32_t ReadClassIndex(const std::string& fileName, int32_t count, std::vector<int16_t>& list);

}  // namespace dex
