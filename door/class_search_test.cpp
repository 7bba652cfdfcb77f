// The modem-class menus over their index files.
#include <filesystem>

#include "base/error.h"
#include "door/class_search.h"
#include "door/search_variables.h"
#include "tests/support/search_fixture.h"

namespace dex::testing {
namespace {

class ClassSearchTest : public SearchTest {
 protected:
  std::string Menu9600(int count) const {
    std::string s = Clear() + C(kBrightGreen) + Centred("SEARCH MENU - 9600 BAUD BOARDS") + "\r\n" +
                    C(kBrightWhite) +
                    Centred("(There are " + std::to_string(count) + " 9600 Baud PCBoards)") +
                    Rule() + "\r\n" + C(kBrightWhite) + "Search 9600 Baud Boards For:\r\n\r\n\r\n" +
                    C(kBrightMagenta) + Spaces(20) + "1 - All 9600 Baud Modems\r\n";
    const char* texts[] = {"U.S. Robotics HST 9600 Baud Modems",
                           "Hayes V-Series 9600 Baud Modems",
                           "Microcomm 9600 Baud Modems",
                           "EVI/Fastcomm 9600 Baud Modems",
                           "Telebit/Trailblazer/VenTel 9600 Baud Modems",
                           "v.32 9600 Baud Modems"};
    for (int i = 2; i <= 7; ++i) {
      s += C(i % 2 ? kBrightMagenta : kBrightYellow) + Spaces(20) + std::to_string(i) + " - " +
           texts[i - 2] + "\r\n";
    }
    return s + C(kBrightYellow) + Spaces(20) + "G - Global Variables\r\n" + C(kBrightBlue) +
           Spaces(20) + "0 - Exit 9600 Baud Search\r\n\r\n\r\n" + Rule() + "\r\n" + C(kBrightCyan) +
           Prompt("Press Your Choice for 9600 Baud Board Search");
  }
  std::string MenuMnp(int count) const {
    return Clear() + C(kBrightGreen) + Centred("SEARCH MENU - 2400 MNP BOARDS") + "\r\n" +
           C("\x1b[0;37m") +
           Centred("(There are " + std::to_string(count) + " reported 2400MNP PCBoards)") + Rule() +
           "\r\n\r\n" + C(kBrightMagenta) + Spaces(25) + "1 - Search All MNP Boards\r\n\r\n" +
           C(kBrightYellow) + Spaces(25) + "G - Global Variables\r\n\r\n" + C(kBrightBlue) +
           Spaces(25) + "0 - To Exit 2400 MNP Search\r\n\r\n\r\n" + Rule() + "\r\n" +
           Prompt("Press Your Choice for 2400 MNP Boards");
  }
  std::string Run9600(const std::string& keys) {
    platform().CallerSends(keys);
    return Capture([] { Search9600Menu(); });
  }
  std::string RunMnp(const std::string& keys) {
    platform().CallerSends(keys);
    return Capture([] { SearchMnpMenu(); });
  }
};

TEST_F(ClassSearchTest, MenusByteForByteWithTheStartUpCounts) {
  UseSampleDatabase();
  // The titles show the counts taken at start-up, not the files' lengths now.
  Door.IndexCount[kClass9600] = 42;
  Door.IndexCount[kClass2400Mnp] = 17;
  for (int graphics : {1, 0}) {
    SCOPED_TRACE(graphics);
    DoorSession.graphics = static_cast<int16_t>(graphics);
    Door.BeepersOn = static_cast<int16_t>(graphics);
    // Keys outside a menu do nothing and are not echoed; Escape leaves like 0.
    EXPECT_EQ(Run9600("89XA\x1b"), Menu9600(42));
    EXPECT_EQ(Run9600("0"), Menu9600(42));
    EXPECT_EQ(RunMnp("234789X\x1b"), MenuMnp(17));
    EXPECT_EQ(RunMnp("0"), MenuMnp(17));
  }
}

TEST_F(ClassSearchTest, EachChoiceBrowsesItsIndex) {
  UseSampleDatabase();
  struct Case {
    char key;
    std::vector<int16_t> browsed;
  };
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
    std::string got = Run9600(std::string(1, c.key) + "Q0");
    EXPECT_EQ(Browsed(), c.browsed);
    EXPECT_NE(got.find(Menu9600(6) + BuildingIndex()), std::string::npos);
  }
  RunMnp("1Q0");
  EXPECT_EQ(Browsed(), (std::vector<int16_t>{3}));
}

TEST_F(ClassSearchTest, EmptyIndexGivesNoMatchesWithoutBuildingIndex) {
  UseSampleDatabase();
  WriteRecordIndex("usr.idx", {});
  MeasureDatabase();
  ASSERT_EQ(Door.IndexCount[kClassUsr], 0);
  // Nothing is opened: a count of 0 needs no file.
  std::filesystem::remove("usr.idx");
  EXPECT_EQ(Run9600("2 0"), Menu9600(6) + NoMatches() + Menu9600(6));

  Door.IndexCount[kClass2400Mnp] = 0;
  EXPECT_EQ(RunMnp("1 0"), MenuMnp(0) + NoMatches() + MenuMnp(0));
}

TEST_F(ClassSearchTest, SearchVariablesOnlyOverTheClass) {
  UseSampleDatabase();
  // BROWN is record 2, which has no 96.
  std::string got = Run9600("Gbrown\r\r 0");
  EXPECT_EQ(got, Menu9600(6) + HelpScreen() + VariablePrompts({"BROWN", ""}) + BuildingIndex() +
                     NoMatches() + Menu9600(6));
  Run9600("gboard\r\rQ0");
  EXPECT_EQ(Browsed(), (std::vector<int16_t>{1, 4, 5, 6, 7, 8}));

  Run9600("Gboard\r\rQ0");
  EXPECT_EQ(Browsed(), (std::vector<int16_t>{1, 4, 5, 6, 7, 8}));
  RunMnp("gboard\r\rQ0");
  EXPECT_EQ(Browsed(), (std::vector<int16_t>{3}));

  // Nothing entered: the no-variables notice, and the index is not read.
  std::filesystem::remove("2400mnp.idx");
  EXPECT_EQ(RunMnp("G\r 0"),
            MenuMnp(1) + HelpScreen() + VariablePrompts({""}) + NoVariables() + MenuMnp(1));
}

TEST_F(ClassSearchTest, IndexEntriesOutsideTheDatabaseArePassedOver) {
  UseSampleDatabase();
  WriteRecordIndex("9600.idx", {0, 1, 99, -3, 4, 9, 32767, 8});
  WriteRecordIndex("hay.idx", {0, 9, -1});
  MeasureDatabase();
  Run9600("1Q0");
  EXPECT_EQ(Browsed(), (std::vector<int16_t>{1, 4, 8}));
  Run9600("Gboard\r\rQ0");
  EXPECT_EQ(Browsed(), (std::vector<int16_t>{1, 4, 8}));
  // Nothing left: the no-matches notice after the building notice.
  EXPECT_EQ(Run9600("3 0"), Menu9600(8) + BuildingIndex() + NoMatches() + Menu9600(8));
}

TEST_F(ClassSearchTest, IndexShortenedDuringTheSessionIsAFatalError) {
  UseSampleDatabase();
  WriteRecordIndex("9600.idx", {1, 4});  // the count taken at start-up says 6
  platform().CallerSends("1");
  try {
    Search9600Menu();
    ADD_FAILURE() << "a read past the end of the index went through";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), kErrBadRecordNumber);
  }
}

TEST_F(ClassSearchTest, IndexOfMoreThan5000Boards) {
  std::vector<ListingRecord> boards;
  for (int i = 1; i <= 6000; ++i) {
    boards.push_back(MakeRecord("(201)555-" + std::to_string(10000 + i), "BOARD", "", "9600 MNP"));
  }
  WriteDatabase(boards);
  MeasureDatabase();
  ASSERT_EQ(Door.IndexCount[kClass9600], 6000);
  Run9600("1Q0");
  EXPECT_EQ(Door.BrowseCount, 6000);
  EXPECT_EQ(Door.BrowseList[6000], 6000);
  RunMnp("Gboard\r\rQ0");
  EXPECT_EQ(Door.BrowseCount, 6000);
  EXPECT_EQ(Door.BrowseList[5500], 5500);
}

}  // namespace
}  // namespace dex::testing
