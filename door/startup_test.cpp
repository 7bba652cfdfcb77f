#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "door/startup.h"
#include "drivers/screen.h"
#include "listing/flag_files.h"
#include "listing/formats.h"
#include "tests/support/main_menu_fixture.h"

namespace dex::testing {
namespace {

using namespace screens;

TEST_F(DoorSessionTest, StartUpBannerSurveyAndExitByteForByte) {
  WriteDoorSysSession(1);
  platform().CallerSends(".0");
  EXPECT_EQ(RunDoor(), 0);
  std::string received = platform().CallerReceived();
  const std::string& expected = kBanner;
  // The last banner is taken, so whatever was sent before it stays out of the comparison.
  std::size_t at = received.rfind(expected);
  ASSERT_NE(at, std::string::npos) << received;
  std::string door = received.substr(at);
  // After the two green credit lines and six red ones (our own texts) comes the survey.
  std::size_t survey = door.find("\r\n\r\n" + kBrightMagenta + kSurvey);
  ASSERT_NE(survey, std::string::npos);
  std::string credits = door.substr(expected.size(), survey - expected.size());
  std::size_t red = credits.find(kBrightRed);
  ASSERT_NE(red, std::string::npos);
  // Counts CR LF pairs, so blank lines count too; stepping by 2 moves past the pair just found.
  auto countLines = [](const std::string& s) {
    int n = 0;
    for (std::size_t p = s.find("\r\n"); p != std::string::npos; p = s.find("\r\n", p + 2))
      ++n;
    return n;
  };
  EXPECT_EQ(countLines(credits.substr(0, red)), 4);  // two lines, then NewLines(2)
  EXPECT_EQ(countLines(credits.substr(red)), 6);     // six lines; NewLines(2) follows
  // Compares through to the end of the output, so any extra byte after the farewell fails as well.
  EXPECT_EQ(door.substr(survey), "\r\n\r\n" + kBrightMagenta + kSurvey + "\r\n" + kPause +
                                     kMainMenu + "0" + ReturningTo("TEST BOARD"));
  EXPECT_FALSE(std::filesystem::exists("NODE_USE.1"));
}

TEST_F(DoorSessionTest, NodeFlagHoldsItsTwoLinesWhileTheCallerIsInside) {
  WriteDoorSysSession(0);
  // The old flag is longer than the new one, so a write that did not cut the file short would
  // leave a tail of x's and fail the comparison below.
  WriteBytes("NODE_USE.0", "stale flag of an earlier session, longer than the new one\r\n" +
                               std::string(200, 'x'));
  // A caller who hangs up leaves the flag behind (only the door's own exits remove it).
  platform().CallerSends(".");
  // Hanging up at the menu prompt ends the run inside MainMenu, before RunDoor reaches its
  // RemoveNodeFlag.
  platform().CallerHangsUpWhen("Please Enter Your Choice: ");
  EXPECT_EQ(RunDoor(), 0);
  ASSERT_TRUE(std::filesystem::exists("NODE_USE.0"));
  EXPECT_EQ(ReadBytes("NODE_USE.0"),
            "This is a flag file.  It should only exist if a user is currently using DIALDEX\r\n"
            " on node 0.  (Node 0 is for a single user system)\r\n");
}

TEST_F(DoorSessionTest, LeavingKeepsTheFlagWhileAnotherDoorOnTheNodeHoldsIt) {
  WriteDoorSysSession(0);
  HeldFlag other;  // a second session on node 0, still inside
  std::string reason;
  ASSERT_TRUE(other.Raise("NODE_USE.0", NodeFlagText(0), &reason)) << reason;
  platform().CallerSends(".0");
  EXPECT_EQ(RunDoor(), 0);
  // The door has been through RemoveNodeFlag by now, yet the file must stay, because the other
  // session still holds it.
  EXPECT_TRUE(std::filesystem::exists("NODE_USE.0"));
  EXPECT_EQ(FlagHolderOf("NODE_USE.0"), FlagHolder::kDoor);
  other.RemoveUnlessHeld();
  EXPECT_FALSE(std::filesystem::exists("NODE_USE.0"));
}

TEST_F(DoorSessionTest, UpdatingNoticeTurnsTheCallerAwayAndRemovesAStaleFlag) {
  WriteDoorSysSession(1);
  WriteBytes("UPDATING.NOW", "flag");
  WriteBytes("NODE_USE.1", "stale");
  std::filesystem::remove(kDatabaseFile);  // the database is not opened on this path
  // One key for each of the two pauses in ShowUpdatingNotice; the main menu is not reached, so no
  // "0" is needed.
  platform().CallerSends("..");
  EXPECT_EQ(RunDoor(), 0);
  std::string received = platform().CallerReceived();
  std::string notice = "\r\n\r\n" + kBrightMagenta + kUpdatingNotice + ReturningTo("TEST BOARD");
  // The sizes are unsigned: without this check a short output would make the subtraction below
  // wrap round.
  ASSERT_GE(received.size(), notice.size());
  EXPECT_EQ(received.substr(received.size() - notice.size()), notice);
  // SurveyDatabase prints this word first, so its absence shows that the survey did not start.
  EXPECT_EQ(received.find("Intializing"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("NODE_USE.1"));
}

TEST_F(DoorSessionTest, CountLineFor1200RecordsAndWholeRecordsOnly) {
  WriteDoorSysSession(1);
  std::vector<ListingRecord> records(1200, MakeRecord("(201)555-0000", "B", "H", "24"));
  // A trailing partial record is not counted; missing indexes count as empty.
  WriteBytes(kDatabaseFile, EncodeRecords(records) + std::string(100, ' '));
  std::filesystem::remove("usr.idx");
  std::filesystem::remove(kAreaCodeIndexFile);
  // The whole database is browsed to its last record.
  platform().CallerSends(".1EQ0");
  EXPECT_EQ(RunDoor(), 0);
  std::string received = platform().CallerReceived();
  EXPECT_NE(received.find(kGreen + Sp(17) + "(1200 PCBoards are currently in the database)\r\n"),
            std::string::npos);
  EXPECT_NE(received.find(kSurvey), std::string::npos);
  EXPECT_NE(received.find("BACKWARD  (1200 of 1200)"), std::string::npos);
  // The survey's counts, as it takes them.
  MeasureDatabase();
  EXPECT_EQ(counts.DatabaseRecordCount, 1200);
  EXPECT_EQ(counts.IndexCount[kClassUsr], 0);
  EXPECT_EQ(counts.AreaCodeIndexCount, 0);
}

TEST_F(DoorSessionTest, SurveyTakesTheCountsOfAllTenFiles) {
  WriteDoorSysSession(1);
  // The menus that show counts: the main menu, the 9600-baud and the 2400 MNP menus.
  platform().CallerSends(".2203000");
  EXPECT_EQ(RunDoor(), 0);
  std::string received = platform().CallerReceived();
  EXPECT_NE(received.find(kSurvey), std::string::npos);    // a mark for each of the ten files
  EXPECT_NE(received.find(kMainMenu), std::string::npos);  // 8 records
  EXPECT_NE(received.find(Menu9600(6)), std::string::npos);
  EXPECT_NE(received.find(MenuMnp(1)), std::string::npos);
  // The survey's counts, as it takes them.
  MeasureDatabase();
  EXPECT_EQ(counts.DatabaseRecordCount, 8);
  EXPECT_EQ(counts.AreaCodeIndexCount, 3);
  EXPECT_EQ(counts.IndexCount[kClass9600], 6);
  EXPECT_EQ(counts.IndexCount[kClassUsr], 1);
  EXPECT_EQ(counts.IndexCount[kClassHay], 1);
  EXPECT_EQ(counts.IndexCount[kClassMic], 1);
  EXPECT_EQ(counts.IndexCount[kClassEvi], 1);
  EXPECT_EQ(counts.IndexCount[kClassTel], 1);
  EXPECT_EQ(counts.IndexCount[kClassV32], 1);
  EXPECT_EQ(counts.IndexCount[kClass2400Mnp], 1);
}

TEST_F(DoorSessionTest, EmptyDatabaseLeavesTheDoorUsable) {
  WriteDoorSysSession(1);
  // With all ten files gone MeasureFile gives 0 for each, and the lists are sized for no records;
  // the menu must still take keys and leave normally.
  for (const char* name : {"dialdex.rnd", "areacode.idx", "9600.idx", "usr.idx", "hay.idx",
                           "mic.idx", "evi.idx", "tel.idx", "v32.idx", "2400mnp.idx"}) {
    std::filesystem::remove(name);
  }
  platform().CallerSends(".?.0");
  EXPECT_EQ(RunDoor(), 0);
  std::string received = platform().CallerReceived();
  EXPECT_NE(received.find(kSurvey), std::string::npos);
  EXPECT_NE(received.find("(0 PCBoards are currently in the database)"), std::string::npos);
  EXPECT_NE(received.find("Returning to TEST BOARD."), std::string::npos);
}

// A database file that cannot be read counts as empty on the caller's screens, and the BBS's log
// says where the door looked and why; so does the statistics report when it is missing.
TEST_F(DoorSessionTest, FilesTheDoorCannotReadAreNamedInTheLog) {
  WriteDoorSysSession(1);
  std::filesystem::remove("dialdex.rnd");
  std::filesystem::remove("usr.idx");
  std::filesystem::create_directory("usr.idx");  // there, but no file to read
  std::filesystem::remove(kReportFile);
  platform().CallerSends(". 3 0");
  EXPECT_EQ(RunDoor(), 0);
  EXPECT_EQ(platform().logged,
            (std::vector<std::string>{
                dir() + "/dialdex.rnd: No such file or directory (counted as empty)",
                dir() + "/usr.idx: Is a directory (counted as empty)",
                dir() + "/pcboard.rpt: No such file or directory"}));
  EXPECT_NE(platform().CallerReceived().find("The statistics file is MISSING."), std::string::npos);
}

TEST_F(DoorSessionTest, WelcomeScreenIsShownAndPaused) {
  WriteDoorSysSession(1, false);
  WriteBytes("welcome", "WELCOME TO THE LISTING DOOR\r\n");
  platform().CallerSends(".");
  // Sends no key itself. The prompt in the next step is printed by both pauses, the one after the
  // survey and the one after the welcome screen.
  platform().CallerSendsWhen("WELCOME TO THE LISTING DOOR", "");
  platform().CallerSendsWhen("(Press any Key to Continue)", ".");
  platform().CallerSendsWhen("Please Enter Your Choice: ", "0");
  EXPECT_EQ(RunDoor(), 0);
  std::string received = platform().CallerReceived();
  std::size_t welcome = received.find("WELCOME TO THE LISTING DOOR\r\n");
  ASSERT_NE(welcome, std::string::npos);
  // Also fails when the survey text is missing, since find then returns npos, which no position
  // exceeds.
  EXPECT_GT(welcome, received.find(Plain(kSurvey)));
  // The search starts at the welcome text, so the earlier pause after the survey cannot satisfy
  // it.
  EXPECT_NE(received.find(Plain(kPause + kMainMenu), welcome), std::string::npos);
}

TEST_F(DoorSessionTest, EscapeAtTheMainMenuLeavesLikeZero) {
  WriteDoorSysSession(1);
  platform().CallerSends(".\x1b");
  EXPECT_EQ(RunDoor(), 0);
  std::string received = platform().CallerReceived();
  // The caller sent Escape, but the menu must echo "0", as if that key had been pressed.
  EXPECT_NE(received.find(kMainMenu + "0" + ReturningTo("TEST BOARD")), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("NODE_USE.1"));
}

TEST_F(DoorSessionTest, LocalSessionSendsNothingToThePort) {
  WriteDoorSysSession(1, true, 0);  // COM0: the sysop at the keyboard
  platform().SysopTypes(".0");
  // Noted before the run, so that lines opened earlier do not count against the door.
  int opened = platform().linesOpened;
  EXPECT_EQ(RunDoor(), 0);
  EXPECT_EQ(platform().CallerReceived(), "");
  EXPECT_EQ(platform().linesOpened, opened);
  EXPECT_FALSE(std::filesystem::exists("NODE_USE.1"));
}

TEST_F(DoorSessionTest, CommandTailIsUpperCasedAndLeadingBlanksRemoved) {
  WriteDoorSysSession(1);
  platform().CallerSends(".0");
  EXPECT_EQ(RunDialdex(session(), "   door.cfg").status, 0);
  EXPECT_NE(platform().CallerReceived().find("Returning to TEST BOARD."), std::string::npos);
}

TEST_F(DoorSessionTest, MissingConfigurationEndsWithTheKitMessage) {
  const SessionEnd end = RunDialdex(session(), "nothere.cfg");
  EXPECT_EQ(end.status, 1);
  // For the sysop's log: the message, the path looked in and the system's reason.
  EXPECT_EQ(end.logLine,
            "Could Not Read NOTHERE.CFG: " + dir() + "/NOTHERE.CFG: No such file or directory");
  EXPECT_EQ(platform().CallerReceived(), "");
  EXPECT_EQ(Row(2), "Could Not Read NOTHERE.CFG");
}

}  // namespace
}  // namespace dex::testing
