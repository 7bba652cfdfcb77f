// The search variables: their entry screens, the matching rule, the scan over a candidate list,
// the notices and the step that ends a search.
#include <filesystem>

#include "base/error.h"
#include "door/search_variables.h"
#include "tests/support/search_fixture.h"

namespace dex::testing {
namespace {

using namespace screens;

class SearchVariablesTest : public SearchTest {
 protected:
  // A set of these variables, in slots 1 ...
  static SearchVariableSet Variables(const std::vector<std::string>& variables) {
    SearchVariableSet set;
    for (std::size_t n = 1; n <= variables.size(); ++n)
      set.SearchVariables[n] = variables[n - 1];
    set.SearchVariableCount = static_cast<int16_t>(variables.size());
    return set;
  }
  // The scan over these candidates (slots 1 ... n).
  SearchOutcome Scan(const std::vector<int16_t>& candidates, const SearchVariableSet& variables) {
    return ScanCandidates(io, Slots(candidates), static_cast<int32_t>(candidates.size()), variables,
                          services);
  }
  SearchVariableSet entered;  // Enter's
  void Enter(bool showCaution = false) { entered = EnterSearchVariables(io, showCaution); }
};

TEST_F(SearchVariablesTest, HelpScreenAndPromptsByteForByte) {
  struct Case {
    int graphics;
    int beepers;
  };
  for (Case c : {Case{1, 1}, Case{0, 0}, Case{0, 1}}) {
    SCOPED_TRACE(::testing::Message() << "graphics " << c.graphics << " beepers " << c.beepers);
    DoorSession.graphics = static_cast<int16_t>(c.graphics);
    io.BeepersOn = static_cast<int16_t>(c.beepers);
    platform().CallerSends("usr\r\r");
    std::string got = Capture([&] { Enter(); });
    EXPECT_EQ(got, Seen(kSearchVariablesHelp + kBeforeVariablePrompts + Answer(1, "USR") + "\r\n" +
                        Answer(2, "")));
    EXPECT_EQ(entered.SearchVariableCount, 1);
    EXPECT_EQ(entered.SearchVariables[1], "USR");
  }
}

TEST_F(SearchVariablesTest, CautionScreenOnlyWhenAsked) {
  platform().CallerSends("x\r");
  EXPECT_EQ(Capture([&] { Enter(true); }),
            kCaution + kSearchVariablesHelp + kBeforeVariablePrompts + Answer(1, ""));
  EXPECT_EQ(entered.SearchVariableCount, 0);

  platform().CallerSends("\r");
  EXPECT_EQ(Capture([&] { Enter(false); }),
            kSearchVariablesHelp + kBeforeVariablePrompts + Answer(1, ""));
}

TEST_F(SearchVariablesTest, EntryOfTheVariables) {
  struct Case {
    const char* typed;
    std::vector<std::string> echoes;  // what LineInput shows for each answer
    std::vector<std::string> stored;
  };
  const Case cases[] = {
      // Outer spaces go, inner ones stay.
      {" new york \r\r", {" NEW YORK ", ""}, {"NEW YORK"}},
      // Ten characters are taken whole; the eleventh keystroke is not.
      {"ABCDEFGHIJK\r\r", {"ABCDEFGHIJ", ""}, {"ABCDEFGHIJ"}},
      // Three answers: no fourth prompt, no line break after the third.
      {"a\rb\rc\r", {"A", "B", "C"}, {"A", "B", "C"}},
      // Only spaces: nothing entered, the later prompts are not shown.
      {"   \r", {"   "}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    platform().CallerSends(c.typed);
    std::string expected = kSearchVariablesHelp + kBeforeVariablePrompts;
    for (std::size_t n = 1; n <= c.echoes.size(); ++n) {
      expected += Answer(static_cast<int>(n), c.echoes[n - 1]);
      if (n <= c.stored.size() && n < 3) expected += "\r\n";
    }
    EXPECT_EQ(Capture([&] { Enter(); }), expected);
    ASSERT_EQ(entered.SearchVariableCount, static_cast<int16_t>(c.stored.size()));
    for (std::size_t n = 1; n <= c.stored.size(); ++n)
      EXPECT_EQ(entered.SearchVariables[n], c.stored[n - 1]);
  }
}

TEST_F(SearchVariablesTest, MatchingRule) {
  const std::string sixtyName = std::string(57, 'N') + "ABC";
  const std::string sixtyTwoHours = std::string(60, 'H') + "XY";
  struct Case {
    const char* what;
    ListingRecord record;
    std::vector<std::string> variables;
    bool matches;
  };
  const Case cases[] = {
      {"letters in any case",
       MakeRecord("(201) 555-0101", "New York Hub", "", ""),
       {"NEW YORK"},
       true},
      {"the space must match",
       MakeRecord("(201) 555-0101", "New York Hub", "", ""),
       {"NEWYORK"},
       false},
      {"lower case in the record",
       MakeRecord("(201) 555-0101", "the usr place", "", ""),
       {"USR"},
       true},
      {"the baud field is never searched",
       MakeRecord("(201) 555-0101", "X", "Y", "12/24/96-USR"),
       {"USR"},
       false},
      {"joint of phone and name",
       MakeRecord("(201) 555-0101", "FIRST BOARD", "", ""),
       {"0101FIRST"},
       true},
      {"a short phone keeps its padding",
       MakeRecord("(201)555-0101", "FIRST BOARD", "", ""),
       {"0101FIRST"},
       false},
      {"padding of a short phone matches",
       MakeRecord("(201)555-0101", "FIRST BOARD", "", ""),
       {"0101 FIRST"},
       true},
      {"joint of name and hours",
       MakeRecord("(201) 555-0101", sixtyName, "24 HRS", ""),
       {"ABC24 HRS"},
       true},
      {"no joint of hours and baud",
       MakeRecord("(201) 555-0101", "X", sixtyTwoHours, "96"),
       {"XY96"},
       false},
      {"hours searched",
       MakeRecord("(201) 555-0101", "X", "Weekends only", ""),
       {"WEEKENDS"},
       true},
      {"phone searched", MakeRecord("(201) 555-0101", "X", "", ""), {"(201)"}, true},
      // What LineInput makes of a UTF-8 caller's "Zürich": CP437's 129, left as it is.
      {"a CP437 letter above 127 as stored",
       MakeRecord("(201) 555-0101", "Z\x81rich Online", "", ""),
       {"Z\x81RICH"},
       true},
      {"second variable decides",
       MakeRecord("(201) 555-0101", "FOX DEN", "", ""),
       {"WOLF", "FOX"},
       true},
      {"no variable occurs",
       MakeRecord("(201) 555-0101", "FOX DEN", "", ""),
       {"WOLF", "BEAR"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RecordMatchesSearchVariables(c.record, Variables(c.variables)), c.matches);
  }

  // Slots beyond the count keep older values, which are never used.
  SearchVariableSet variables = Variables({"WOLF", "FOX"});
  variables.SearchVariableCount = 1;
  EXPECT_FALSE(
      RecordMatchesSearchVariables(MakeRecord("(201) 555-0101", "FOX DEN", "", ""), variables));
}

TEST_F(SearchVariablesTest, ScanKeepsCandidateOrderAndListsARecordOnce) {
  UseSampleDatabase();
  // Record 1 holds the second and third variables, record 6 the first.
  const SearchVariableSet variables = Variables({"FOX", "ALICE", "BOARD / A"});
  SearchOutcome outcome = Scan({1, 2, 3, 4, 5, 6, 7, 8}, variables);
  EXPECT_EQ(Browsed(outcome), (std::vector<int16_t>{1, 6}));
  EXPECT_EQ(outcome.BrowseCount, 2);
  EXPECT_EQ(outcome.why, SearchOutcome::Why::kMatchesFound);

  EXPECT_EQ(Browsed(Scan({6, 2, 1}, variables)), (std::vector<int16_t>{6, 1}));

  // Nothing found: nothing to browse.
  outcome = Scan({2, 3}, Variables({"NOWHERE"}));
  EXPECT_EQ(outcome.why, SearchOutcome::Why::kNoMatches);
  EXPECT_EQ(outcome.BrowseCount, 0);
}

TEST_F(SearchVariablesTest, RecordLockedByAnotherProcessKeepsThePreviousRecord) {
  UseSampleDatabase();
  const SearchVariableSet alice = Variables({"ALICE"});
  LockHolder lock(kDatabaseFile, 1 * kListingRecordLength, kListingRecordLength);  // record 2
  ASSERT_TRUE(lock.locked());
  // Record 2's read was passed over, so record 1's text was tested again; record 3 was read
  // afresh (with record 1's text it would match as well).
  EXPECT_EQ(Browsed(Scan({1, 2, 3}, alice)), (std::vector<int16_t>{1, 2}));

  // A scan keeps no record from the one before it (record 1's, which matches): a locked first
  // candidate is tested as a blank record, which matches nothing.
  EXPECT_EQ(Browsed(Scan({1}, alice)), (std::vector<int16_t>{1}));
  EXPECT_EQ(Scan({2, 3}, alice).why, SearchOutcome::Why::kNoMatches);
}

TEST_F(SearchVariablesTest, DatabaseGoneOrShortenedIsAFatalError) {
  UseSampleDatabase();
  const SearchVariableSet board = Variables({"BOARD"});

  WriteBytes(kDatabaseFile, EncodeRecords(SampleBoards()).substr(0, 5 * kListingRecordLength));
  try {
    Scan({1, 2, 3, 4, 5, 6, 7, 8}, board);
    ADD_FAILURE() << "a read past the end of the shortened database went through";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), kErrBadRecordNumber);
  }

  std::filesystem::remove(kDatabaseFile);
  try {
    Scan({1, 2, 3, 4, 5, 6, 7, 8}, board);
    ADD_FAILURE() << "a missing database went unnoticed";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), kErrFileNotFound);
  }
}

TEST_F(SearchVariablesTest, NoticesByteForByte) {
  for (int graphics : {1, 0}) {
    SCOPED_TRACE(graphics);
    DoorSession.graphics = static_cast<int16_t>(graphics);
    io.BeepersOn = static_cast<int16_t>(graphics);
    EXPECT_EQ(Capture([&] { ShowBuildingIndex(io); }), Seen(kBuildingIndex));
    platform().CallerSends(" ");
    std::string noMatches = Capture([&] { ShowNoMatches(io); });
    EXPECT_EQ(noMatches, Seen(kNoMatches));
    // Centring: the no-matches text is 74 characters, so three spaces come before it.
    EXPECT_NE(Plain(noMatches).find("\r\n   Sorry, but"), std::string::npos);
    platform().CallerSends(" ");
    EXPECT_EQ(Capture([&] { ShowNoVariables(io); }), Seen(kNoVariables));
  }
}

TEST_F(SearchVariablesTest, FinishSearchBrowsesOrShowsTheFittingNotice) {
  UseSampleDatabase();
  using Why = SearchOutcome::Why;
  auto finish = [&](const SearchOutcome& outcome) {
    return Capture([&] { FinishSearch(io, browser, outcome); });
  };
  platform().CallerSends(" ");
  EXPECT_EQ(finish(SearchOutcome::Because(Why::kNoVariablesGiven)), kNoVariables);
  // A stopped scan has nothing to show either: the same notice.
  platform().CallerSends(" ");
  EXPECT_EQ(finish(SearchOutcome::Because(Why::kScanAborted)), kNoVariables);

  platform().CallerSends(" ");
  EXPECT_EQ(finish(SearchOutcome::Because(Why::kNoMatches)), kNoMatches);

  platform().CallerSends("Q");
  std::string got = finish(SearchOutcome::Found(Slots({7}), 1));
  EXPECT_NE(got.find("(313)555-0301"), std::string::npos) << got;
  EXPECT_EQ(got.find("Sorry, but"), std::string::npos);
}

// The search variables are looked for in a board's host names too: "example.net" finds every
// board on that host, and a variable that only a host name holds finds its board.
TEST_F(SearchVariablesTest, HostNamesAreSearchedToo) {
  UseSampleDatabase();
  GiveServices({2, 6}, 8);
  SearchVariableSet variables;
  variables.SearchVariables[1] = "EXAMPLE.NET";
  variables.SearchVariableCount = 1;
  EXPECT_EQ(Browsed(Scan({1, 2, 3, 4, 5, 6, 7, 8}, variables)), (std::vector<int16_t>{2, 6}));
  variables.SearchVariables[1] = "BBS6.";
  EXPECT_EQ(Browsed(Scan({1, 2, 3, 4, 5, 6, 7, 8}, variables)), (std::vector<int16_t>{6}));
  // Without services the same variable finds nothing: the text alone does not hold it.
  services = BoardServices();
  EXPECT_EQ(Scan({1, 2, 3, 4, 5, 6, 7, 8}, variables).why, SearchOutcome::Why::kNoMatches);
}

}  // namespace
}  // namespace dex::testing
