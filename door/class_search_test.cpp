// The modem-class menus over their index files.
#include <filesystem>

#include "base/error.h"
#include "door/class_search.h"
#include "door/search_variables.h"
#include "tests/support/search_fixture.h"

namespace dex::testing {
namespace {

using namespace screens;

// Both helpers queue the whole key string before the menu starts, so each string has to end with a
// key that leaves the menu, 0 or Escape.
class ClassSearchTest : public SearchTest {
 protected:
  std::string Run9600(const std::string& keys) {
    platform().CallerSends(keys);
    return Capture([&] { Search9600Menu(io, browser, counts, services); });
  }
  std::string RunMnp(const std::string& keys) {
    platform().CallerSends(keys);
    return Capture([&] { SearchMnpMenu(io, browser, counts, services); });
  }
};

TEST_F(ClassSearchTest, MenusByteForByteWithTheStartUpCounts) {
  UseSampleDatabase();
  // The titles show the counts taken at start-up, not the files' lengths now.
  counts.IndexCount[kClass9600] = 42;
  counts.IndexCount[kClass2400Mnp] = 17;
  for (int graphics : {1, 0}) {
    SCOPED_TRACE(graphics);
    DoorSession.graphics = static_cast<int16_t>(graphics);
    io.BeepersOn = static_cast<int16_t>(graphics);
    // Keys outside a menu do nothing and are not echoed; Escape leaves like 0.
    EXPECT_EQ(Run9600("89XA\x1b"), Seen(Menu9600(42)));
    EXPECT_EQ(Run9600("0"), Seen(Menu9600(42)));
    // None of the keys before Escape is in the menu's accepted set 01Gg, so the screen is expected
    // once; an echo or a redraw would break the comparison.
    EXPECT_EQ(RunMnp("234789X\x1b"), Seen(MenuMnp(17)));
    EXPECT_EQ(RunMnp("0"), Seen(MenuMnp(17)));
  }
}

TEST_F(ClassSearchTest, EachChoiceBrowsesItsIndex) {
  UseSampleDatabase();
  struct Case {
    char key;
    std::vector<int16_t> browsed;
  };
  // Choice k opens class k - 1. In the sample database choices 2 to 7 hold one board each, all
  // different, so a choice wired to the wrong index shows a wrong record number; choice 1 covers
  // those six together.
  const Case cases[] = {
      {'1', {1, 4, 5, 6, 7, 8}},
      {'2', {4}},
      {'3', {1}},
      {'4', {5}},
      {'5', {6}},
      {'6', {7}},
      {'7', {8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string got =
        Run9600(std::string(1, c.key) + WalkKeys(static_cast<int>(c.browsed.size())) + "0");
    EXPECT_EQ(BrowsedIn(got), c.browsed);
    EXPECT_NE(got.find(Menu9600(6) + kBuildingIndex), std::string::npos);
  }
  EXPECT_EQ(BrowsedIn(RunMnp("1" + WalkKeys(1) + "0")), (std::vector<int16_t>{3}));
}

TEST_F(ClassSearchTest, EmptyIndexGivesNoMatchesWithoutBuildingIndex) {
  UseSampleDatabase();
  // The empty file has to be written before MeasureDatabase, which then takes the count for choice
  // 2 as 0.
  WriteRecordIndex("usr.idx", {});
  MeasureDatabase();
  ASSERT_EQ(counts.IndexCount[kClassUsr], 0);
  // Nothing is opened: a count of 0 needs no file.
  std::filesystem::remove("usr.idx");
  EXPECT_EQ(Run9600("2 0"), Menu9600(6) + kNoMatches + Menu9600(6));

  counts.IndexCount[kClass2400Mnp] = 0;
  EXPECT_EQ(RunMnp("1 0"), MenuMnp(0) + kNoMatches + MenuMnp(0));
}

TEST_F(ClassSearchTest, SearchVariablesOnlyOverTheClass) {
  UseSampleDatabase();
  // BROWN is record 2, which has no 96.
  std::string got = Run9600("Gbrown\r\r 0");
  // The candidates come from 9600.idx alone, so record 2 is not scanned and BROWN ends in the
  // no-matches notice. The empty second answer closes the prompts.
  EXPECT_EQ(got, Menu9600(6) + kSearchVariablesHelp + kBeforeVariablePrompts + Answer(1, "BROWN") +
                     "\r\n" + Answer(2, "") + kBuildingIndex + kNoMatches + Menu9600(6));
  EXPECT_EQ(BrowsedIn(Run9600("gboard\r\r" + WalkKeys(6) + "0")),
            (std::vector<int16_t>{1, 4, 5, 6, 7, 8}));

  EXPECT_EQ(BrowsedIn(Run9600("Gboard\r\r" + WalkKeys(6) + "0")),
            (std::vector<int16_t>{1, 4, 5, 6, 7, 8}));
  EXPECT_EQ(BrowsedIn(RunMnp("gboard\r\r" + WalkKeys(1) + "0")), (std::vector<int16_t>{3}));

  // Nothing entered: the no-variables notice, and the index is not read.
  std::filesystem::remove("2400mnp.idx");
  // The count is still 1, so reaching ReadClassIndex would try the removed file; the empty first
  // answer returns before that.
  EXPECT_EQ(RunMnp("G\r 0"), MenuMnp(1) + kSearchVariablesHelp + kBeforeVariablePrompts +
                                 Answer(1, "") + kNoVariables + MenuMnp(1));
}

TEST_F(ClassSearchTest, IndexEntriesOutsideTheDatabaseArePassedOver) {
  UseSampleDatabase();
  // Of these eight entries only 1, 4 and 8 lie within the database; 0 and -3 fall below it, and 9,
  // 99 and 32767 above. The menu title still says 8, since it counts entries rather than boards
  // kept.
  WriteRecordIndex("9600.idx", {0, 1, 99, -3, 4, 9, 32767, 8});
  WriteRecordIndex("hay.idx", {0, 9, -1});
  MeasureDatabase();
  EXPECT_EQ(BrowsedIn(Run9600("1" + WalkKeys(3) + "0")), (std::vector<int16_t>{1, 4, 8}));
  EXPECT_EQ(BrowsedIn(Run9600("Gboard\r\r" + WalkKeys(3) + "0")), (std::vector<int16_t>{1, 4, 8}));
  // Nothing left: the no-matches notice after the building notice.
  EXPECT_EQ(Run9600("3 0"), Menu9600(8) + kBuildingIndex + kNoMatches + Menu9600(8));
}

TEST_F(ClassSearchTest, IndexShortenedDuringTheSessionIsAFatalError) {
  UseSampleDatabase();
  // Without another MeasureDatabase the count stays 6 while the file holds two entries, so the
  // read loop runs past its end.
  WriteRecordIndex("9600.idx", {1, 4});  // the count taken at start-up says 6
  platform().CallerSends("1");
  try {
    Search9600Menu(io, browser, counts, services);
    ADD_FAILURE() << "a read past the end of the index went through";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), kErrBadRecordNumber);
  }
}

TEST_F(ClassSearchTest, IndexOfMoreThan5000Boards) {
  // All 6000 records carry the same name and modem text, so both class indexes hold every board
  // and a search for BOARD matches them all.
  std::vector<ListingRecord> boards;
  for (int i = 1; i <= 6000; ++i) {
    boards.push_back(MakeRecord("(201)555-" + std::to_string(10000 + i), "BOARD", "", "9600 MNP"));
  }
  WriteDatabase(boards);
  MeasureDatabase();
  ASSERT_EQ(counts.IndexCount[kClass9600], 6000);
  std::vector<int16_t> browsed = BrowsedIn(Run9600("1EQ0"));
  ASSERT_EQ(browsed.size(), 6000u);
  EXPECT_EQ(browsed[6000 - 1], 6000);
  // This goes through ScanCandidates, where choice 1 above loads the index directly, so both paths
  // are taken beyond 5000 boards.
  browsed = BrowsedIn(RunMnp("Gboard\r\r" + KeysToSlot(5500) + "Q0"));
  ASSERT_EQ(browsed.size(), 6000u);
  EXPECT_EQ(browsed[5500 - 1], 5500);
}

}  // namespace
}  // namespace dex::testing
