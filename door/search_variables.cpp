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
#include "door/database.h"
#include "door/print_helpers.h"
#include "drivers/keys.h"
#include "kit/shared_files.h"

namespace dex {

namespace {

constexpr const char* kTenSpaces = "          ";
// The searched text is phone, name and hours at their full widths; the speed codes are left out,
// as the help screen tells the caller.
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
// The limits named here are kept by EnterSearchVariables, through its three rounds and its field
// of ten blanks, so the text and that loop have to change together.
constexpr const char* kHelpLines[] = {
    "You can enter up to  three variables for a secondary search.",
    "These variables  will scan  the BBS/Sysop  Name field, phone",
    "number field, and  the hours/features field.   They will NOT",
    "scan the baud field.  They  are 'or' type variables, meaning",
    "a record will  be returned if any  of them match.  Variables",
    "can be up to 10 characters each, but should be concise.",
};

void PrintIndented(DoorIo& io, const char* line, int beep) {
  io.PrintText(std::string(kTenSpaces) + line, beep, 1);
}

void ShowCautionScreen(DoorIo& io) {
  io.ClearScreen();
  io.PrintRule();
  io.PrintColour(kBrightYellow);
  for (const char* line : kCautionBlock1)
    PrintIndented(io, line, 0);
  io.NewLines(1);
  for (const char* line : kCautionBlock2)
    PrintIndented(io, line, 0);
  io.NewLines(1);
  constexpr std::size_t kLast = std::size(kCautionBlock3) - 1;
  for (std::size_t i = 0; i < kLast; ++i)
    PrintIndented(io, kCautionBlock3[i], 0);
  PrintIndented(io, kCautionBlock3[kLast], io.BeepersOn);
  io.PrintRule();
  // The pause is needed because EnterSearchVariables goes straight on to the help screen, which
  // clears this one.
  io.PauseForKey();
}

// There is no pause at the end: the prompts for the variables follow below the text, so the caller
// can read it while typing.
void ShowSearchHelp(DoorIo& io) {
  io.ClearScreen();
  io.PrintRule();
  io.PrintColour(kBrightYellow);
  for (const char* line : kHelpLines)
    PrintIndented(io, line, 0);
  io.PrintRule();
}

}  // namespace

// The list counts from 1 and may be longer than count + 1, so readers go by BrowseCount and not by
// the list's size. With a count of 0 or less the list is dropped and the outcome stays as
// constructed.
SearchOutcome SearchOutcome::Found(std::vector<int16_t> list, int32_t count) {
  SearchOutcome outcome;
  if (count <= 0) return outcome;
  outcome.why = Why::kMatchesFound;
  outcome.BrowseList = std::move(list);
  outcome.BrowseCount = count;
  return outcome;
}

// For the outcomes that carry no list. Matches have to come through Found, since nothing here
// fills BrowseList or BrowseCount.
SearchOutcome SearchOutcome::Because(Why why) {
  SearchOutcome outcome;
  outcome.why = why;
  return outcome;
}

// Escape is accepted whatever keys holds and comes back as '0', but the digit 0 itself works only
// if keys contains it. IsChar is tested before the cast, so that a key that is no character cannot
// be taken for one of the menu's.
int WaitForMenuKey(DoorIo& io, const std::string& keys) {
  const Key key = io.AwaitKey(InactivityCheck::kNone, [&keys](const Key& k) {
    return k.Is(kKeyEscape) ||
           (k.IsChar() && keys.find(static_cast<char>(k.Char())) != std::string::npos);
  });
  return key.Is(kKeyEscape) ? '0' : key.Char();
}

void RunSearchMenu(DoorIo& io, Browser& browser, const std::function<void()>& draw,
                   const std::string& keys, const std::function<SearchOutcome(int key)>& choose) {
  for (;;) {
    draw();
    const int key = WaitForMenuKey(io, keys);
    // Leaving is settled here, so choose is never called with '0'.
    if (key == '0') return;
    FinishSearch(io, browser, choose(key));
  }
}

// Variables fill slots 1 to 3, and the first blank answer ends the entry. If the caller types
// "files" and then just blanks, the loop stops at n = 2 with a count of 1 and "FILES" in slot 1; a
// blank first answer gives a count of 0.
SearchVariableSet EnterSearchVariables(DoorIo& io, bool showCaution) {
  if (showCaution) ShowCautionScreen(io);
  ShowSearchHelp(io);
  SearchVariableSet variables;
  io.NewLines(2);
  for (int n = 1; n <= 3; ++n) {
    io.PrintColour(kBrightGreen);
    io.PrintText("Global Search Variable " + std::to_string(n) + ": ", io.BeepersOn, 0);
    std::string field(10, ' ');
    io.LineInput(field);
    std::string answer(Trim(field));
    if (answer.empty()) {
      variables.SearchVariableCount = static_cast<int16_t>(n - 1);
      return variables;
    }
    // TextMatches compares exactly against text already in capitals, so a variable kept in lower
    // case would find nothing there.
    variables.SearchVariables[static_cast<std::size_t>(n)] = UpperAscii(answer);
    if (n < 3) io.NewLines(1);
  }
  variables.SearchVariableCount = 3;
  return variables;
}

namespace {

// One variable found is enough. Empty ones are skipped because find reports an empty string at
// position 0, which would make every record match.
bool TextMatches(std::string_view upperText, const SearchVariableSet& variables) {
  for (int n = 1; n <= variables.SearchVariableCount; ++n) {
    const std::string& variable = variables.SearchVariables[static_cast<std::size_t>(n)];
    if (!variable.empty() && upperText.find(variable) != std::string_view::npos) return true;
  }
  return false;
}

bool HostMatches(int32_t recordNumber, const BoardServices& services,
                 const SearchVariableSet& variables) {
  if (services.Of(recordNumber).empty()) return false;
  for (int n = 1; n <= variables.SearchVariableCount; ++n) {
    const std::string& variable = variables.SearchVariables[static_cast<std::size_t>(n)];
    if (!variable.empty() && services.HostHolds(recordNumber, variable)) return true;
  }
  return false;
}

}  // namespace

// The three fields are joined with their padding and no separator, so a variable can match across
// a border: phone "(201)555-0101" fills 14 places with one blank at its end, and before the name
// "FIRST BOARD" it lets "0101 FIRST" match.
bool RecordMatchesSearchVariables(const ListingRecord& record, const SearchVariableSet& variables) {
  // SearchText built in place: this runs once for every record of a candidate scan.
  char text[kSearchTextLength];
  std::memcpy(text, record.phone.data(), kPhoneWidth);
  std::memcpy(text + kPhoneWidth, record.bbsSysopName.data(), kNameWidth);
  std::memcpy(text + kPhoneWidth + kNameWidth, record.hoursFeatures.data(), kHoursWidth);
  UpperAsciiInto(text, kSearchTextLength, text);
  // The buffer has no terminating zero, so its length has to be passed along.
  return TextMatches(std::string_view(text, kSearchTextLength), variables);
}

void SearchText::Fold(const unsigned char* recordBytes) {
  // Fold reads the three fields as one run from the start of the raw record, without decoding it.
  // That holds only while they stand first, adjoining and in this order, which is checked here at
  // compile time.
  static_assert(kPhoneOffset == 0 && kNameOffset == kPhoneWidth &&
                kHoursOffset == kNameOffset + kNameWidth && sizeof text_ == kSearchTextLength);
  UpperAsciiInto(reinterpret_cast<const char*>(recordBytes), text_.size(), text_.data());
}

// Fold has to have been called for this same record first, since the text comes from text_ while
// the hosts are looked up by recordNumber. The hosts are tried only when the text does not match.
bool SearchText::BoardMatches(int32_t recordNumber, const BoardServices& services,
                              const SearchVariableSet& variables) const {
  return TextMatches(std::string_view(text_.data(), text_.size()), variables) ||
         HostMatches(recordNumber, services, variables);
}

bool BoardMatchesSearchVariables(const ListingRecord& record, int32_t recordNumber,
                                 const BoardServices& services,
                                 const SearchVariableSet& variables) {
  if (RecordMatchesSearchVariables(record, variables)) return true;
  return HostMatches(recordNumber, services, variables);
}

// CandidateList holds record numbers in slots 1 to n, and the result has the same form and order.
// Candidates {0, 4, 7, 9} with n = 3, of which 7 and 9 match, give {0, 7, 9, 0} and a count of 2.
SearchOutcome KeepMatchingCandidates(
    DoorIo& io, const std::vector<int16_t>& CandidateList, int32_t n,
    const std::function<bool(const ListingRecord&, int32_t recordNumber)>& matches) {
  std::vector<int16_t> found(1, 0);
  int32_t MatchCount = 0;
  // With no candidates the database file is not opened at all.
  if (n > 0) {
    found.resize(static_cast<std::size_t>(n) + 1);
    RecordFile database(kDatabaseFile, kListingRecordLength);
    RecordBlocks records(database);
    ListingRecord CurrentRecord;
    for (int32_t k = 1; k <= n; ++k) {
      // This loop waits for no key, so the guards are checked from here, once in every
      // kGuardInterval candidates.
      if (k % kGuardInterval == 0) io.CheckGuards();
      const int16_t r = CandidateList[static_cast<std::size_t>(k)];
      // A record that another process holds is passed over: the record keeps what it had.
      if (const unsigned char* bytes = records.Record(r))
        CurrentRecord = DecodeListingRecord(bytes);
      // Counting up before storing keeps slot 0 free, and MatchCount never passes k, so the n + 1
      // slots are enough.
      if (matches(CurrentRecord, r)) found[static_cast<std::size_t>(++MatchCount)] = r;
    }
  }
  return SearchOutcome::Found(std::move(found), MatchCount);
}

SearchOutcome ScanCandidates(DoorIo& io, const std::vector<int16_t>& CandidateList, int32_t n,
                             const SearchVariableSet& variables, const BoardServices& services) {
  return KeepMatchingCandidates(
      io, CandidateList, n, [&](const ListingRecord& record, int32_t recordNumber) {
        // The captured references stay valid because the scan is finished before
        // KeepMatchingCandidates returns.
        return BoardMatchesSearchVariables(record, recordNumber, services, variables);
      });
}

// Neither clears the screen nor pauses: the notice stands below the caller's last answer while the
// work goes on.
void ShowBuildingIndex(DoorIo& io) {
  io.NewLines(2);
  io.PrintColour(kBrightWhite);
  io.PromptCentered("Building Index ... One Moment Please");
}

void ShowNoMatches(DoorIo& io) {
  io.ClearScreen();
  io.NewLines(10);
  io.PrintColour(kBrightRed);
  io.PromptCentered("Sorry, but your search has no matches.  Please try another search pattern.");
  // PromptCentered is used for its bell and leaves the line open, so it has to be ended here
  // before PauseForKey adds its own blank line.
  io.NewLines(1);
  io.PauseForKey();
}

void ShowNoVariables(DoorIo& io) {
  io.ClearScreen();
  io.NewLines(8);
  io.PrintColour(kBrightRed);
  io.PromptCentered("You did not specify any global variables, aborting current search.");
  io.NewLines(1);
  io.PauseForKey();
}

void FinishSearch(DoorIo& io, Browser& browser, const SearchOutcome& outcome) {
  switch (outcome.why) {
    case SearchOutcome::Why::kMatchesFound:
      browser.BrowseRecords(outcome.BrowseList, outcome.BrowseCount);
      return;
    case SearchOutcome::Why::kNoVariablesGiven:
    // An aborted scan shares the notice for missing variables, so the caller reads the same text
    // in both cases.
    case SearchOutcome::Why::kScanAborted:
      ShowNoVariables(io);
      return;
    case SearchOutcome::Why::kNoMatches:
      ShowNoMatches(io);
      return;
  }
}

std::optional<SearchVariableSet> BeginSearchVariablesChoice(DoorIo& io) {
  SearchVariableSet variables = EnterSearchVariables(io, false);
  // Returning before ShowBuildingIndex keeps the caller from being told of an index when there is
  // nothing to search for.
  if (variables.SearchVariableCount == 0) return std::nullopt;
  ShowBuildingIndex(io);
  return variables;
}

}  // namespace dex
