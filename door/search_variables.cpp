// Search variables and match lists: what every search of the door shares. The entry of up to
// three search variables (with the help screen and, for the whole-database search, the caution
// screen), the matching rule, the scan over a candidate list, the three notices of the searches
// and the step that ends every search choice.
#include "door/search_variables.h"

#include <cstring>
#include <iterator>

#include "base/colours.h"
#include "base/text.h"
#include "door/browser.h"
#include "door/door_state.h"
#include "door/print_helpers.h"
#include "drivers/keys.h"
#include "kit/console.h"
#include "kit/prompts.h"
#include "kit/shared_files.h"

namespace dex {

namespace {

constexpr const char* kTenSpaces = "          ";
constexpr std::size_t kSearchTextLength = kPhoneWidth + kNameWidth + kHoursWidth;  // 136

// The caution screen's three blocks; the last line rings the bell when BeepersOn.
constexpr const char* kCautionBlock1[] = {
    "CAUTION:  You have selected a  global search as your primary",
    "search.  This  means that you  will be  searching the entire",
    "database for  your variables.   Depending upon  what kind of",
    "computer this  BBS is  being run on,  and how  fast the hard",
    "disk is, it  may take a  long time to  build an index.  This",
    "search will  work, but  it will take  a while  to figure out",
    "what records match your variables.",
};
constexpr const char* kCautionBlock2[] = {
    "This  search  may  be aborted  when  building  its  index by",
    "pressing the 'A' key.  If you abort and retry, it will start",
    "completely over again!",
};
constexpr const char* kCautionBlock3[] = {
    "After building  the index,  do not  quit the  browse routine",
    "until you are SURE  you are done.  Once  a browse is exited,",
    "the door must build the index all over again.",
};
constexpr const char* kHelpLines[] = {
    "You can enter up to  three variables for a secondary search.",
    "These variables  will scan  the BBS/Sysop  Name field, phone",
    "number field, and  the hours/features field.   They will NOT",
    "scan the baud field.  They  are 'or' type variables, meaning",
    "a record will  be returned if any  of them match.  Variables",
    "can be up to 10 characters each, but should be concise.",
};

void PrintIndented(const char* line, int beep) {
  PrintText(std::string(kTenSpaces) + line, beep, 1);
}

void ShowCautionScreen() {
  ClearScreen();
  PrintRule();
  PrintColour(kBrightYellow);
  for (const char* line : kCautionBlock1)
    PrintIndented(line, 0);
  NewLines(1);
  for (const char* line : kCautionBlock2)
    PrintIndented(line, 0);
  NewLines(1);
  constexpr std::size_t kLast = std::size(kCautionBlock3) - 1;
  for (std::size_t i = 0; i < kLast; ++i)
    PrintIndented(kCautionBlock3[i], 0);
  PrintIndented(kCautionBlock3[kLast], Door.BeepersOn);
  PrintRule();
  PauseForKey();
}

void ShowSearchHelp() {
  ClearScreen();
  PrintRule();
  PrintColour(kBrightYellow);
  for (const char* line : kHelpLines)
    PrintIndented(line, 0);
  PrintRule();
}

}  // namespace

int WaitForMenuKey(const std::string& keys) {
  const int key = AwaitKey(InactivityCheck::kNone, [&keys](int k) {
    return k == kKeyEscape ||
           (k > 0 && k < 256 && keys.find(static_cast<char>(k)) != std::string::npos);
  });
  return key == kKeyEscape ? '0' : key;
}

void RunSearchMenu(void (*draw)(), const std::string& keys, void (*choose)(int key)) {
  for (;;) {
    draw();
    const int key = WaitForMenuKey(keys);
    if (key == '0') return;
    Door.MatchesFound = 0;
    Door.NoVariablesGiven = 0;
    choose(key);
    FinishSearch();
  }
}

void SizeList(std::vector<int16_t>& list, int32_t count) {
  if (count < 0) count = 0;
  if (list.size() < static_cast<std::size_t>(count) + 1)
    list.resize(static_cast<std::size_t>(count) + 1);
}

void EnterSearchVariables() {
  if (Door.ShowCaution) {
    Door.ShowCaution = 0;
    ShowCautionScreen();
  }
  ShowSearchHelp();
  Door.SearchVariableCount = 0;
  NewLines(2);
  for (int n = 1; n <= 3; ++n) {
    PrintColour(kBrightGreen);
    PrintText("Global Search Variable " + std::to_string(n) + ": ", Door.BeepersOn, 0);
    std::string field(10, ' ');
    LineInput(field);
    std::string answer(Trim(field));
    if (answer.empty()) {
      Door.SearchVariableCount = static_cast<int16_t>(n - 1);
      return;
    }
    Door.SearchVariables[static_cast<std::size_t>(n)] = UpperAscii(answer);
    if (n < 3) NewLines(1);
  }
  Door.SearchVariableCount = 3;
}

bool RecordMatchesSearchVariables(const ListingRecord& record) {
  // SearchText built in place: this runs once for every record of a whole-database scan.
  char text[kSearchTextLength];
  std::memcpy(text, record.phone.data(), kPhoneWidth);
  std::memcpy(text + kPhoneWidth, record.bbsSysopName.data(), kNameWidth);
  std::memcpy(text + kPhoneWidth + kNameWidth, record.hoursFeatures.data(), kHoursWidth);
  UpperAsciiInto(text, kSearchTextLength, text);
  const std::string_view view(text, kSearchTextLength);
  for (int n = 1; n <= Door.SearchVariableCount; ++n) {
    const std::string& variable = Door.SearchVariables[static_cast<std::size_t>(n)];
    if (!variable.empty() && view.find(variable) != std::string_view::npos) return true;
  }
  return false;
}

void KeepMatchingCandidates(int32_t n, bool (*matches)(const ListingRecord&, const void*),
                            const void* context) {
  Door.MatchCount = 0;
  Door.MatchesFound = 0;
  if (n > 0) {
    SizeList(Door.BrowseList, n);
    RecordFile database(kDatabaseFile, kListingRecordLength);
    RecordBlocks records(database);
    for (int32_t k = 1; k <= n; ++k) {
      if (k % kGuardInterval == 0) CheckGuards();
      const int16_t r = Door.CandidateList[static_cast<std::size_t>(k)];
      // A record that another process holds is passed over: CurrentRecord keeps what it had.
      if (const unsigned char* bytes = records.Record(r)) {
        Door.CurrentRecord = DecodeListingRecord(bytes);
      }
      if (matches(Door.CurrentRecord, context)) {
        ++Door.MatchCount;
        Door.BrowseList[static_cast<std::size_t>(Door.MatchCount)] = r;
      }
    }
  }
  if (Door.MatchCount > 0) {
    Door.BrowseCount = Door.MatchCount;
    Door.MatchesFound = 1;
  } else {
    Door.MatchesFound = 0;
  }
}

void ScanCandidates(int32_t n) {
  KeepMatchingCandidates(
      n,
      [](const ListingRecord& record, const void*) { return RecordMatchesSearchVariables(record); },
      nullptr);
}

void ShowBuildingIndex() {
  NewLines(2);
  PrintColour(kBrightWhite);
  PromptCentered("Building Index ... One Moment Please");
}

void ShowNoMatches() {
  ClearScreen();
  NewLines(10);
  PrintColour(kBrightRed);
  PromptCentered("Sorry, but your search has no matches.  Please try another search pattern.");
  NewLines(1);
  PauseForKey();
}

void ShowNoVariables() {
  ClearScreen();
  NewLines(8);
  PrintColour(kBrightRed);
  PromptCentered("You did not specify any global variables, aborting current search.");
  NewLines(1);
  PauseForKey();
}

void FinishSearch() {
  if (Door.MatchesFound) {
    BrowseRecords();
  } else if (Door.NoVariablesGiven) {
    ShowNoVariables();
  } else {
    ShowNoMatches();
  }
}

bool BeginSearchVariablesChoice() {
  EnterSearchVariables();
  if (Door.SearchVariableCount == 0) {
    Door.MatchesFound = 0;
    Door.NoVariablesGiven = 1;
    return false;
  }
  Door.NoVariablesGiven = 0;
  ShowBuildingIndex();
  return true;
}

}  // namespace dex
