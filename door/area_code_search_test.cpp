// The primary search menu and the area-code search.
#include <cstdio>
#include <filesystem>

#include "base/error.h"
#include "door/area_code_search.h"
#include "door/search_variables.h"
#include "tests/support/search_fixture.h"

namespace dex::testing {
namespace {

class AreaCodeSearchTest : public SearchTest {
 protected:
  std::string PrimaryMenu() const {
    return Clear() + C(kBrightGreen) + Centred("SEARCH MENU - PRIMARY SEARCH") + Rule() +
           "\r\n\r\n" + C(kBrightCyan) + Spaces(10) + "1 - Area Code Search\r\n\r\n" +
           C(kBrightRed) + Spaces(20) + "2 - 9600 Baud Search\r\n\r\n" + C(kBrightCyan) +
           Spaces(30) + "3 - 2400 Baud MNP Search\r\n\r\n" + C(kBrightRed) + Spaces(40) +
           "4 - Entire Database Global Search\r\n\r\n" + C(kBrightBlue) + Spaces(50) +
           "0 - Exit Search Menu\r\n\r\n\r\n" + Rule() + "\r\n" + C(kBrightYellow) +
           Prompt("Please Select a Search Option: ");
  }
  std::string AreaCodeAsked(const std::string& echo) const {
    return "\r\n\r\n" + C(kBrightWhite) + "Please Enter an Area Code: " + Bell() + Typed(echo);
  }
  std::string AreaCodeNotice(const std::string& text) const {
    return "\r\n" + C(kBrightRed) + Centred(text) + Pause();
  }
  std::string AreaMenu(const std::string& code, int n) const {
    std::string s = Clear() + C(kBrightGreen) + Centred("SEARCH MENU - (" + code + ") BOARDS") +
                    "\r\n" + C("\x1b[0;37m") +
                    Centred("[There are " + std::to_string(n) + " (" + code + ") PCBoards]") +
                    Rule() + "\r\n" + C(kBrightWhite) + "Search (" + code + ") For:\r\n\r\n" +
                    C(kBrightMagenta) + Spaces(20) + "1 - All Records in (" + code + ")\r\n";
    const char* texts[] = {"Any 9600 Baud Modems",
                           "U.S. Robotics HST 9600 Baud Modems",
                           "Hayes V-Series 9600 Baud Modems",
                           "Microcomm 9600 Baud Modems",
                           "EVI/Fastcomm 9600 Baud Modems",
                           "Telebit/Trailblazer/VenTel 9600 Baud Modems",
                           "v.32 9600 Baud Modems",
                           "2400 Baud MNP Modems"};
    for (int i = 2; i <= 9; ++i) {
      s += C(i % 2 ? kBrightMagenta : kBrightYellow) + Spaces(20) + std::to_string(i) + " - " +
           texts[i - 2] + "\r\n";
    }
    return s + C(kBrightYellow) + Spaces(20) + "G - Global Variables\r\n" + C(kBrightBlue) +
           Spaces(20) + "0 - Exit (" + code + ") Search\r\n\r\n" + Rule() + "\r\n" +
           C(kBrightCyan) + Prompt("Press Your Choice for (" + code + ") Search: ");
  }

  // Runs the primary search menu on what the caller sends.
  std::string RunMenu(const std::string& keys) {
    platform().CallerSends(keys);
    return Capture([] { PrimarySearchMenu(); });
  }
};

TEST_F(AreaCodeSearchTest, PrimaryMenuByteForByte) {
  UseSampleDatabase();
  for (int graphics : {1, 0}) {
    SCOPED_TRACE(graphics);
    DoorSession.graphics = static_cast<int16_t>(graphics);
    Door.BeepersOn = static_cast<int16_t>(graphics);
    // Keys outside the menu do nothing and are not echoed; Escape is echoed as 0.
    EXPECT_EQ(RunMenu("95X\x1b"), PrimaryMenu() + "0\r\n");
    EXPECT_EQ(RunMenu("0"), PrimaryMenu() + "0\r\n");
  }
}

TEST_F(AreaCodeSearchTest, AreaCodeInputErrors) {
  UseSampleDatabase();
  // None of them needs the index: with it gone they still give their notice.
  std::filesystem::remove(kAreaCodeIndexFile);
  const std::string threeDigits = "AREA CODE MUST BE THREE DIGITS LONG";
  const std::string nonDigit = "A NON-DIGIT WAS DETECTED IN THE AREA CODE YOU ENTERED!";
  struct Case {
    const char* typed;
    const char* echo;
    std::string notice;
  };
  const Case cases[] = {
      {"71", "71", threeDigits},   {"7 1", "7 1", nonDigit}, {"7a1", "7A1", nonDigit},
      {" 21", " 21", threeDigits}, {"", "", threeDigits},    {"2-1", "2-1", nonDigit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(RunMenu(std::string("1") + c.typed + "\r x0"),
              PrimaryMenu() + "1\r\n" + AreaCodeAsked(c.echo) + AreaCodeNotice(c.notice) +
                  PrimaryMenu() + "0\r\n");
  }
}

TEST_F(AreaCodeSearchTest, CodeNotInTheDatabase) {
  UseSampleDatabase();
  // A fourth digit is not taken.
  EXPECT_EQ(RunMenu("19995\r 0"), PrimaryMenu() + "1\r\n" + AreaCodeAsked("999") +
                                      AreaCodeNotice("The 999 area code is not in the database.") +
                                      PrimaryMenu() + "0\r\n");
}

TEST_F(AreaCodeSearchTest, AreaCodeMenuByteForByte) {
  UseSampleDatabase();
  for (int graphics : {1, 0}) {
    SCOPED_TRACE(graphics);
    DoorSession.graphics = static_cast<int16_t>(graphics);
    // Keys outside the menu do nothing; Escape leaves like 0, without an echo.
    EXPECT_EQ(RunMenu("1212\rXA\x1b"
                      "0"),
              PrimaryMenu() + "1\r\n" + AreaCodeAsked("212") + AreaMenu("212", 3) + PrimaryMenu() +
                  "0\r\n");
  }
}

TEST_F(AreaCodeSearchTest, LookupRanges) {
  // Area code 201 has two runs; the second one (a phone that starts with another character) is
  // not reached by the lookup. 212 has a single record; 313 is the last entry.
  WriteDatabase({
      MakeRecord("(201)555-0101", "ONE", "", "96"),
      MakeRecord("(201)555-0102", "TWO", "", ""),
      MakeRecord("(212)555-0201", "THREE", "", ""),
      MakeRecord("(313)555-0301", "FOUR", "", ""),
      MakeRecord("[201]555-0103", "FIVE", "", "96"),
      MakeRecord("[313]555-0302", "SIX", "", ""),
      MakeRecord("[313]555-0303", "SEVEN", "", ""),
  });
  MeasureDatabase();
  ASSERT_EQ(Door.AreaCodeIndexCount, 5);
  struct Case {
    const char* code;
    int32_t first, last;
    std::vector<int16_t> browsed;
  };
  const Case cases[] = {
      {"201", 1, 2, {1, 2}},
      {"212", 3, 3, {3}},
      {"313", 4, 4, {4}},  // the first of its two entries
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::string got = RunMenu(std::string("1") + c.code + "\r1Q00");
    EXPECT_EQ(Door.SelectedAreaCode, c.code);
    EXPECT_EQ(Door.RangeFirst, c.first);
    EXPECT_EQ(Door.RangeLast, c.last);
    EXPECT_EQ(Browsed(), c.browsed);
    EXPECT_NE(got.find(AreaMenu(c.code, static_cast<int>(c.browsed.size())) + BuildingIndex()),
              std::string::npos);
  }

  // The last entry of the index ends at the last record of the database.
  WriteAreaCodeIndex({{1, {'2', '0', '1'}}, {3, {'2', '1', '2'}}, {4, {'3', '1', '3'}}});
  MeasureDatabase();
  RunMenu("1313\r1Q00");
  EXPECT_EQ(Door.RangeFirst, 4);
  EXPECT_EQ(Door.RangeLast, 7);
  EXPECT_EQ(Browsed(), (std::vector<int16_t>{4, 5, 6, 7}));
}

TEST_F(AreaCodeSearchTest, ModemClassChoicesOverTheRange) {
  UseSampleDatabase();
  // 212: 12/24/96-USR, 24/96-MIC, 24/96-EVI.
  struct Case {
    char key;
    std::vector<int16_t> browsed;  // empty: the no-matches notice
  };
  const Case cases[] = {
      {'2', {4, 5, 6}}, {'3', {4}}, {'4', {}}, {'5', {5}},
      {'6', {6}},       {'7', {}},  {'8', {}}, {'9', {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Door.BrowseCount = 0;
    std::string got =
        RunMenu(std::string("1212\r") + c.key + (c.browsed.empty() ? " " : "Q") + "00");
    if (c.browsed.empty()) {
      EXPECT_EQ(got, PrimaryMenu() + "1\r\n" + AreaCodeAsked("212") + AreaMenu("212", 3) +
                         BuildingIndex() + NoMatches() + AreaMenu("212", 3) + PrimaryMenu() +
                         "0\r\n");
    } else {
      EXPECT_EQ(Browsed(), c.browsed);
      EXPECT_EQ(got.find("Sorry, but"), std::string::npos);
    }
  }
}

TEST_F(AreaCodeSearchTest, PatternTestIsCaseSensitive) {
  WriteDatabase({
      MakeRecord("(201)555-0101", "LOWER", "", "12/24/96-usr"),
      MakeRecord("(201)555-0102", "UPPER", "", "12/24/96-USR"),
      MakeRecord("(201)555-0103", "NONE", "", "2400"),
  });
  MeasureDatabase();
  RunMenu("1201\r3Q00");
  EXPECT_EQ(Browsed(), (std::vector<int16_t>{2}));
}

TEST_F(AreaCodeSearchTest, SearchVariablesOverTheRange) {
  UseSampleDatabase();
  // g acts as G; FOX is in 212 (record 6), ALICE only in 201.
  std::string got = RunMenu("1212\rgfox\ralice\r\rQ00");
  EXPECT_EQ(Browsed(), (std::vector<int16_t>{6}));
  EXPECT_NE(got.find(AreaMenu("212", 3) + HelpScreen() + VariablePrompts({"FOX", "ALICE", ""}) +
                     BuildingIndex()),
            std::string::npos);

  // Nothing entered: the no-variables notice. A later choice that finds nothing shows the
  // no-matches notice, not the no-variables one.
  got = RunMenu("1212\rG\r 4 00");
  EXPECT_EQ(got, PrimaryMenu() + "1\r\n" + AreaCodeAsked("212") + AreaMenu("212", 3) +
                     HelpScreen() + VariablePrompts({""}) + NoVariables() + AreaMenu("212", 3) +
                     BuildingIndex() + NoMatches() + AreaMenu("212", 3) + PrimaryMenu() + "0\r\n");
}

TEST_F(AreaCodeSearchTest, IndexThatDoesNotAgreeWithTheDatabase) {
  // The index describes 8 records, the database holds 5 whole ones and a torn sixth.
  WriteDatabase(SampleBoards());
  WriteBytes(kDatabaseFile, EncodeRecords(SampleBoards()).substr(0, 5 * kListingRecordLength + 40));
  MeasureDatabase();
  ASSERT_EQ(Door.DatabaseRecordCount, 5);

  // 313 starts past the end: nothing to search, and nothing read outside the file.
  EXPECT_EQ(RunMenu("1313\r 0"),
            PrimaryMenu() + "1\r\n" + AreaCodeAsked("313") + NoMatches() + PrimaryMenu() + "0\r\n");

  // 212 runs past the end: cut to records 4 and 5.
  std::string got = RunMenu("1212\r1Q2Q00");
  EXPECT_NE(got.find(AreaMenu("212", 2)), std::string::npos);
  EXPECT_EQ(Browsed(), (std::vector<int16_t>{4, 5}));

  // An entry that starts before record 1 starts at record 1.
  WriteAreaCodeIndex({{-4, {'2', '0', '1'}}, {3, {'2', '1', '2'}}});
  MeasureDatabase();
  RunMenu("1201\r1Q00");
  EXPECT_EQ(Door.RangeFirst, 1);
  EXPECT_EQ(Door.RangeLast, 2);

  // An empty range (the next entry starts at the same record).
  WriteAreaCodeIndex({{1, {'2', '0', '1'}}, {1, {'2', '1', '2'}}});
  MeasureDatabase();
  got = RunMenu("1201\r 0");
  EXPECT_EQ(got,
            PrimaryMenu() + "1\r\n" + AreaCodeAsked("201") + NoMatches() + PrimaryMenu() + "0\r\n");
}

TEST_F(AreaCodeSearchTest, LockedRecordInTheRangeKeepsThePreviousRecord) {
  UseSampleDatabase();
  LockHolder lock(kDatabaseFile, 4 * kListingRecordLength, kListingRecordLength);  // record 5
  ASSERT_TRUE(lock.locked());
  // USR is only in record 4; record 5's read is passed over, so record 4's text is tested again.
  RunMenu("1212\r3Q00");
  EXPECT_EQ(Browsed(), (std::vector<int16_t>{4, 5}));
}

TEST_F(AreaCodeSearchTest, IndexGoneDuringTheSessionIsAFatalError) {
  UseSampleDatabase();
  std::filesystem::remove(kAreaCodeIndexFile);
  platform().CallerSends("1201\r");
  try {
    PrimarySearchMenu();
    ADD_FAILURE() << "a missing index went unnoticed";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), kErrFileNotFound);
  }
}

TEST_F(AreaCodeSearchTest, MoreThan5000BoardsInOneAreaCode) {
  std::vector<ListingRecord> boards;
  for (int i = 1; i <= 6000; ++i) {
    char phone[16];
    std::snprintf(phone, sizeof phone, "(201)55%05d", i);
    boards.push_back(MakeRecord(phone, "BOARD " + std::to_string(i), "24 HRS", "2400/9600"));
  }
  WriteDatabase(boards);
  MeasureDatabase();
  RunMenu("1201\r1Q00");
  EXPECT_EQ(Door.BrowseCount, 6000);
  RunMenu("1201\r2Q00");
  EXPECT_EQ(Door.BrowseCount, 6000);
  EXPECT_EQ(Door.BrowseList[6000], 6000);
  RunMenu("1201\rGboard\r\rQ00");
  EXPECT_EQ(Door.BrowseCount, 6000);
  EXPECT_EQ(Door.BrowseList[5001], 5001);
}

}  // namespace
}  // namespace dex::testing
