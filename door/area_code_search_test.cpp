// The primary search menu and the area-code search.
#include <cstdio>
#include <filesystem>

#include "base/error.h"
#include "door/area_code_search.h"
#include "door/search_variables.h"
#include "drivers/keys.h"
#include "tests/support/search_fixture.h"

namespace dex::testing {
namespace {

using namespace screens;

class AreaCodeSearchTest : public SearchTest {
 protected:
  // Runs the primary search menu on what the caller sends.
  std::string RunMenu(const std::string& keys) {
    platform().CallerSends(keys);
    return Capture([&] { PrimarySearchMenu(io, browser, counts, services); });
  }
};

TEST_F(AreaCodeSearchTest, PrimaryMenuByteForByte) {
  UseSampleDatabase();
  for (int graphics : {1, 0}) {
    SCOPED_TRACE(graphics);
    DoorSession.graphics = static_cast<int16_t>(graphics);
    io.BeepersOn = static_cast<int16_t>(graphics);
    // Keys outside the menu do nothing and are not echoed; Escape is echoed as 0.
    EXPECT_EQ(RunMenu("95X\x1b"), Seen(kPrimarySearchMenu + "0\r\n"));
    EXPECT_EQ(RunMenu("0"), Seen(kPrimarySearchMenu + "0\r\n"));
  }
}

TEST_F(AreaCodeSearchTest, AreaCodeInputErrors) {
  UseSampleDatabase();
  // None of them needs the index: with it gone they still give their notice.
  std::filesystem::remove(kAreaCodeIndexFile);
  const std::string& threeDigits = kThreeDigitsNotice;
  const std::string& nonDigit = kNonDigitNotice;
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
    EXPECT_EQ(RunMenu(std::string("1") + c.typed + "\r x0"), kPrimarySearchMenu + "1\r\n" +
                                                                 AreaCodeAsked(c.echo) + c.notice +
                                                                 kPrimarySearchMenu + "0\r\n");
  }
}

TEST_F(AreaCodeSearchTest, CodeNotInTheDatabase) {
  UseSampleDatabase();
  // A fourth digit is not taken.
  EXPECT_EQ(RunMenu("19995\r 0"), kPrimarySearchMenu + "1\r\n" + AreaCodeAsked("999") +
                                      NotInTheDatabaseNotice("999") + kPrimarySearchMenu + "0\r\n");
}

TEST_F(AreaCodeSearchTest, AreaCodeMenuByteForByte) {
  UseSampleDatabase();
  for (int graphics : {1, 0}) {
    SCOPED_TRACE(graphics);
    DoorSession.graphics = static_cast<int16_t>(graphics);
    // Keys outside the menu do nothing; Escape leaves like 0, without an echo.
    EXPECT_EQ(RunMenu("1212\rXA\x1b"
                      "0"),
              Seen(kPrimarySearchMenu + "1\r\n" + AreaCodeAsked("212") + AreaCodeMenu("212", 3) +
                   kPrimarySearchMenu + "0\r\n"));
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
  ASSERT_EQ(counts.AreaCodeIndexCount, 5);
  // Choice 1 browses the code's range whole: its first record to its last.
  struct Case {
    const char* code;
    std::vector<int16_t> browsed;
  };
  const Case cases[] = {
      {"201", {1, 2}},
      {"212", {3}},
      // The first of its two entries.
      {"313", {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const int n = static_cast<int>(c.browsed.size());
    std::string got = RunMenu(std::string("1") + c.code + "\r1" + WalkKeys(n) + "00");
    EXPECT_EQ(BrowsedIn(got), c.browsed);
    EXPECT_NE(got.find(AreaCodeMenu(c.code, n) + kBuildingIndex), std::string::npos);
  }

  // The last entry of the index ends at the last record of the database.
  WriteAreaCodeIndex({{1, {'2', '0', '1'}}, {3, {'2', '1', '2'}}, {4, {'3', '1', '3'}}});
  MeasureDatabase();
  EXPECT_EQ(BrowsedIn(RunMenu("1313\r1" + WalkKeys(4) + "00")), (std::vector<int16_t>{4, 5, 6, 7}));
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
    const int n = static_cast<int>(c.browsed.size());
    std::string got =
        RunMenu(std::string("1212\r") + c.key + (c.browsed.empty() ? " " : WalkKeys(n)) + "00");
    if (c.browsed.empty()) {
      EXPECT_EQ(got, kPrimarySearchMenu + "1\r\n" + AreaCodeAsked("212") + AreaCodeMenu("212", 3) +
                         kBuildingIndex + kNoMatches + AreaCodeMenu("212", 3) + kPrimarySearchMenu +
                         "0\r\n");
    } else {
      EXPECT_EQ(BrowsedIn(got), c.browsed);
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
  EXPECT_EQ(BrowsedIn(RunMenu("1201\r3" + WalkKeys(1) + "00")), (std::vector<int16_t>{2}));
}

TEST_F(AreaCodeSearchTest, SearchVariablesOverTheRange) {
  UseSampleDatabase();
  // g acts as G; FOX is in 212 (record 6), ALICE only in 201.
  std::string got = RunMenu("1212\rgfox\ralice\r\r" + WalkKeys(1) + "00");
  EXPECT_EQ(BrowsedIn(got), (std::vector<int16_t>{6}));
  EXPECT_NE(got.find(AreaCodeMenu("212", 3) + kSearchVariablesHelp + kBeforeVariablePrompts +
                     Answer(1, "FOX") + "\r\n" + Answer(2, "ALICE") + "\r\n" + Answer(3, "") +
                     kBuildingIndex),
            std::string::npos);

  // Nothing entered: the no-variables notice. A later choice that finds nothing shows the
  // no-matches notice, not the no-variables one.
  got = RunMenu("1212\rG\r 4 00");
  EXPECT_EQ(got, kPrimarySearchMenu + "1\r\n" + AreaCodeAsked("212") + AreaCodeMenu("212", 3) +
                     kSearchVariablesHelp + kBeforeVariablePrompts + Answer(1, "") + kNoVariables +
                     AreaCodeMenu("212", 3) + kBuildingIndex + kNoMatches + AreaCodeMenu("212", 3) +
                     kPrimarySearchMenu + "0\r\n");
}

TEST_F(AreaCodeSearchTest, IndexThatDoesNotAgreeWithTheDatabase) {
  // The index describes 8 records, the database holds 5 whole ones and a torn sixth.
  WriteDatabase(SampleBoards());
  WriteBytes(kDatabaseFile, EncodeRecords(SampleBoards()).substr(0, 5 * kListingRecordLength + 40));
  MeasureDatabase();
  ASSERT_EQ(counts.DatabaseRecordCount, 5);

  // 313 starts past the end: nothing to search, and nothing read outside the file.
  EXPECT_EQ(RunMenu("1313\r 0"), kPrimarySearchMenu + "1\r\n" + AreaCodeAsked("313") + kNoMatches +
                                     kPrimarySearchMenu + "0\r\n");

  // 212 runs past the end: cut to records 4 and 5, whole (1) and by speed (2).
  std::string got = RunMenu("1212\r1" + WalkKeys(2) + "2" + WalkKeys(2) + "00");
  EXPECT_NE(got.find(AreaCodeMenu("212", 2)), std::string::npos);
  EXPECT_EQ(BrowsesIn(got), (std::vector<std::vector<int16_t>>{{4, 5}, {4, 5}}));

  // An entry that starts before record 1 (at 0) starts at record 1.
  WriteAreaCodeIndex({{0, {'2', '0', '1'}}, {3, {'2', '1', '2'}}});
  MeasureDatabase();
  EXPECT_EQ(BrowsedIn(RunMenu("1201\r1" + WalkKeys(2) + "00")), (std::vector<int16_t>{1, 2}));

  // A first record of 32,768 or more (negative as a 16-bit number) lies past the end of any
  // database, also in the last entry, which would run to the database's end: no matches, never
  // the whole database offered as that area code.
  WriteAreaCodeIndex({{1, {'2', '0', '1'}}, {-4, {'2', '1', '2'}}});
  MeasureDatabase();
  EXPECT_EQ(RunMenu("1212\r 0"), kPrimarySearchMenu + "1\r\n" + AreaCodeAsked("212") + kNoMatches +
                                     kPrimarySearchMenu + "0\r\n");

  // An empty range (the next entry starts at the same record).
  WriteAreaCodeIndex({{1, {'2', '0', '1'}}, {1, {'2', '1', '2'}}});
  MeasureDatabase();
  got = RunMenu("1201\r 0");
  EXPECT_EQ(got, kPrimarySearchMenu + "1\r\n" + AreaCodeAsked("201") + kNoMatches +
                     kPrimarySearchMenu + "0\r\n");
}

TEST_F(AreaCodeSearchTest, LockedRecordInTheRangeKeepsThePreviousRecord) {
  UseSampleDatabase();
  LockHolder lock(kDatabaseFile, 4 * kListingRecordLength, kListingRecordLength);  // record 5
  ASSERT_TRUE(lock.locked());
  // USR is only in record 4; record 5's read is passed over, so record 4's text is tested again.
  // The sysop's shell, while the browse shows the first match, lets the record go, so that the
  // browse can show it (the shell's end steps on like Enter).
  platform().onShell = [&lock](FakePlatform&) { lock.Release(); };
  platform().SysopPressesAt(1000, SysopKey(kKeyF5));
  platform().CallerSendsAt(2000, "Q00");
  EXPECT_EQ(BrowsedIn(RunMenu("1212\r3")), (std::vector<int16_t>{4, 5}));
}

TEST_F(AreaCodeSearchTest, IndexGoneDuringTheSessionIsAFatalError) {
  UseSampleDatabase();
  std::filesystem::remove(kAreaCodeIndexFile);
  platform().CallerSends("1201\r");
  try {
    PrimarySearchMenu(io, browser, counts, services);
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
  EXPECT_EQ(BrowsedIn(RunMenu("1201\r1Q00")).size(), 6000u);
  std::vector<int16_t> browsed = BrowsedIn(RunMenu("1201\r2EQ00"));
  ASSERT_EQ(browsed.size(), 6000u);
  EXPECT_EQ(browsed[6000 - 1], 6000);
  browsed = BrowsedIn(RunMenu("1201\rGboard\r\r" + KeysToSlot(5001) + "Q00"));
  ASSERT_EQ(browsed.size(), 6000u);
  EXPECT_EQ(browsed[5001 - 1], 5001);
}

// A database that holds boards reachable over the internet offers them as a choice of its own,
// browsed in the database's order; without any the menu is the one above, byte for byte.
TEST_F(AreaCodeSearchTest, InternetBoardsAreAChoiceOfTheirOwnWhenTheDatabaseHoldsAny) {
  UseSampleDatabase();
  GiveServices({2, 6}, 8);
  const std::string got = RunMenu("5" + WalkKeys(2) + "0");
  const std::string fifth = kBrightCyan + Sp(45) + "5 - Boards on the Internet\r\n" + "\r\n";
  std::string menu = kPrimarySearchMenu;
  menu.insert(menu.find(kBrightBlue + Sp(50) + "0 - Exit"), fifth);
  EXPECT_EQ(got.substr(0, menu.size()), menu);
  EXPECT_EQ(BrowsedIn(got), (std::vector<int16_t>{2, 6}));
  EXPECT_NE(got.find("      Internet: " + kBrightCyan + "telnet bbs2.example.net 2002\r\n"),
            std::string::npos);
  // "5" is no choice without internet boards.
  services = BoardServices();
  EXPECT_EQ(RunMenu("50"), kPrimarySearchMenu + "0\r\n");
}

}  // namespace
}  // namespace dex::testing
