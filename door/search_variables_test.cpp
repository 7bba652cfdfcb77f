// The search variables: their entry screens, the matching rule, the scan over a candidate list,
// the notices and the step that ends a search.
#include <filesystem>

#include "base/error.h"
#include "door/search_variables.h"
#include "tests/support/search_fixture.h"

namespace dex::testing {
namespace {

using namespace screens;

class SearchVariablesTest : public SearchTest {};

TEST_F(SearchVariablesTest, HelpScreenAndPromptsByteForByte) {
  struct Case {
    int graphics;
    int beepers;
  };
  for (Case c : {Case{1, 1}, Case{0, 0}, Case{0, 1}}) {
    SCOPED_TRACE(::testing::Message() << "graphics " << c.graphics << " beepers " << c.beepers);
    DoorSession.graphics = static_cast<int16_t>(c.graphics);
    Door.BeepersOn = static_cast<int16_t>(c.beepers);
    platform().CallerSends("usr\r\r");
    std::string got = Capture([] { EnterSearchVariables(); });
    EXPECT_EQ(got, Seen(kSearchVariablesHelp + kBeforeVariablePrompts + Answer(1, "USR") + "\r\n" +
                        Answer(2, "")));
    EXPECT_EQ(Door.SearchVariableCount, 1);
    EXPECT_EQ(Door.SearchVariables[1], "USR");
  }
}

TEST_F(SearchVariablesTest, CautionScreenOnlyWhenAskedAndThenCleared) {
  Door.ShowCaution = 1;
  platform().CallerSends("x\r");
  EXPECT_EQ(Capture([] { EnterSearchVariables(); }),
            kCaution + kSearchVariablesHelp + kBeforeVariablePrompts + Answer(1, ""));
  EXPECT_EQ(Door.ShowCaution, 0);
  EXPECT_EQ(Door.SearchVariableCount, 0);

  platform().CallerSends("\r");
  EXPECT_EQ(Capture([] { EnterSearchVariables(); }),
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
    EXPECT_EQ(Capture([] { EnterSearchVariables(); }), expected);
    ASSERT_EQ(Door.SearchVariableCount, static_cast<int16_t>(c.stored.size()));
    for (std::size_t n = 1; n <= c.stored.size(); ++n)
      EXPECT_EQ(Door.SearchVariables[n], c.stored[n - 1]);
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
    Door.SearchVariableCount = static_cast<int16_t>(c.variables.size());
    for (std::size_t n = 1; n <= c.variables.size(); ++n)
      Door.SearchVariables[n] = c.variables[n - 1];
    EXPECT_EQ(RecordMatchesSearchVariables(c.record), c.matches);
  }

  // Slots beyond the count keep older values, which are never used.
  Door.SearchVariables[1] = "WOLF";
  Door.SearchVariables[2] = "FOX";
  Door.SearchVariableCount = 1;
  EXPECT_FALSE(RecordMatchesSearchVariables(MakeRecord("(201) 555-0101", "FOX DEN", "", "")));
}

TEST_F(SearchVariablesTest, ScanKeepsCandidateOrderAndListsARecordOnce) {
  UseSampleDatabase();
  // Record 1 holds the second and third variables, record 6 the first.
  Door.SearchVariables[1] = "FOX";
  Door.SearchVariables[2] = "ALICE";
  Door.SearchVariables[3] = "BOARD / A";
  Door.SearchVariableCount = 3;
  Door.CandidateList.assign({0, 1, 2, 3, 4, 5, 6, 7, 8});
  ScanCandidates(8);
  EXPECT_EQ(Browsed(), (std::vector<int16_t>{1, 6}));
  EXPECT_EQ(Door.MatchCount, 2);
  EXPECT_EQ(Door.MatchesFound, 1);

  Door.CandidateList.assign({0, 6, 2, 1});
  ScanCandidates(3);
  EXPECT_EQ(Browsed(), (std::vector<int16_t>{6, 1}));

  // Nothing found: no browse, and BrowseCount is left as it was.
  Door.SearchVariables[1] = "NOWHERE";
  Door.SearchVariableCount = 1;
  Door.CandidateList.assign({0, 2, 3});
  ScanCandidates(2);
  EXPECT_EQ(Door.MatchesFound, 0);
  EXPECT_EQ(Door.MatchCount, 0);
  EXPECT_EQ(Door.BrowseCount, 2);
}

TEST_F(SearchVariablesTest, RecordLockedByAnotherProcessKeepsThePreviousRecord) {
  UseSampleDatabase();
  Door.SearchVariables[1] = "ALICE";
  Door.SearchVariableCount = 1;
  LockHolder lock(kDatabaseFile, 1 * kListingRecordLength, kListingRecordLength);  // record 2
  ASSERT_TRUE(lock.locked());
  Door.CandidateList.assign({0, 1, 2, 3});
  ScanCandidates(3);
  // Record 2's read was passed over, so record 1's text was tested again.
  EXPECT_EQ(Browsed(), (std::vector<int16_t>{1, 2}));
  EXPECT_EQ(std::string(FieldView(Door.CurrentRecord.phone)), "(201)555-0103 ");

  // A locked first candidate leaves the blank buffer, which matches nothing.
  Door.CurrentRecord.Clear();
  Door.CandidateList.assign({0, 2, 3});
  ScanCandidates(2);
  EXPECT_EQ(Door.MatchesFound, 0);
}

TEST_F(SearchVariablesTest, DatabaseGoneOrShortenedIsAFatalError) {
  UseSampleDatabase();
  Door.SearchVariables[1] = "BOARD";
  Door.SearchVariableCount = 1;
  Door.CandidateList.assign({0, 1, 2, 3, 4, 5, 6, 7, 8});

  WriteBytes(kDatabaseFile, EncodeRecords(SampleBoards()).substr(0, 5 * kListingRecordLength));
  try {
    ScanCandidates(8);
    ADD_FAILURE() << "a read past the end of the shortened database went through";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), kErrBadRecordNumber);
  }

  std::filesystem::remove(kDatabaseFile);
  try {
    ScanCandidates(8);
    ADD_FAILURE() << "a missing database went unnoticed";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), kErrFileNotFound);
  }
}

TEST_F(SearchVariablesTest, NoticesByteForByte) {
  for (int graphics : {1, 0}) {
    SCOPED_TRACE(graphics);
    DoorSession.graphics = static_cast<int16_t>(graphics);
    Door.BeepersOn = static_cast<int16_t>(graphics);
    EXPECT_EQ(Capture([] { ShowBuildingIndex(); }), Seen(kBuildingIndex));
    platform().CallerSends(" ");
    std::string noMatches = Capture([] { ShowNoMatches(); });
    EXPECT_EQ(noMatches, Seen(kNoMatches));
    // Centring: the no-matches text is 74 characters, so three spaces come before it.
    EXPECT_NE(Plain(noMatches).find("\r\n   Sorry, but"), std::string::npos);
    platform().CallerSends(" ");
    EXPECT_EQ(Capture([] { ShowNoVariables(); }), Seen(kNoVariables));
  }
}

TEST_F(SearchVariablesTest, FinishSearchBrowsesOrShowsTheFittingNotice) {
  UseSampleDatabase();
  platform().CallerSends(" ");
  Door.MatchesFound = 0;
  Door.NoVariablesGiven = 1;
  EXPECT_EQ(Capture([] { FinishSearch(); }), kNoVariables);

  platform().CallerSends(" ");
  Door.NoVariablesGiven = 0;
  EXPECT_EQ(Capture([] { FinishSearch(); }), kNoMatches);

  SetBrowseList({7});
  Door.MatchesFound = 1;
  platform().CallerSends("Q");
  std::string got = Capture([] { FinishSearch(); });
  EXPECT_NE(got.find("(313)555-0301"), std::string::npos) << got;
  EXPECT_EQ(got.find("Sorry, but"), std::string::npos);
}

}  // namespace
}  // namespace dex::testing
