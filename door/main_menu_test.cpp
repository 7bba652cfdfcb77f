#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "door/door_test_support.h"
#include "door/fatal_error.h"
#include "door/main_menu.h"
#include "door/print_helpers.h"
#include "door/startup.h"
#include "drivers/com.h"
#include "drivers/keys.h"
#include "drivers/screen.h"
#include "kit/console.h"

namespace dex::testing {
namespace {

class MainMenuTest : public DoorTest {
 protected:
  std::string C(const std::string& sequence) const { return colour ? sequence : std::string(); }
  std::string Bell() const { return bells ? "\a" : ""; }
  static std::string Spaces(std::size_t n) { return std::string(n, ' '); }
  static std::string Lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
      s += "\r\n";
    return s;
  }
  static std::string Centred(const std::string& text) {
    return Spaces((80 - text.size()) / 2) + text + "\r\n";
  }
  std::string Clear() const { return colour ? "\x1b[2J" : "\f"; }
  std::string Rule() const { return C(kBrightWhite) + kRuleText + "\r\n"; }
  std::string Pause() const {
    return "\r\n" + C(kBrightBlue) + Spaces(26) + "(Press any Key to Continue)\r\n" + Bell();
  }
  std::string Menu(int records) const {
    return Clear() + C(kBrightGreen) + Centred("DIALDEX MAIN MENU") + Lines(1) + C(kGreen) +
           Centred("(" + std::to_string(records) + " PCBoards are currently in the database)") +
           Rule() + Lines(2) +                                                         //
           C(kBrightRed) + Spaces(5) + "1 - Browse the Database\r\n" + Lines(1) +      //
           C(kBrightYellow) + Spaces(15) + "2 - Search the Database\r\n" + Lines(1) +  //
           C(kBrightRed) + Spaces(25) + "3 - PCBoard Statistics\r\n" + Lines(1) +      //
           C(kBrightYellow) + Spaces(35) + "4 - Toggle Color Mode\r\n" + Lines(1) +    //
           C(kBrightRed) + Spaces(45) + "5 - Toggle Beepers\r\n" + Lines(1) +          //
           C(kBrightBlue) + Spaces(55) + "0 - Exit DIALDEX Door\r\n" + Lines(2) +      //
           Rule() + Lines(1) + C(kBrightCyan) + Spaces(27) + "Please Enter Your Choice: " + Bell();
  }
  std::string Banner() const {
    return Clear() + C(kBrightWhite) + Centred("Dialdex Door: A Database of PCBoards") +
           C(kBrightCyan) + Centred("Version 1.6") + Centred("March 3, 1990") + Lines(2) +
           C(kBrightGreen);
  }
  std::string Survey() const {
    return C(kBrightMagenta) + Spaces(26) + "Intializing " + "........." + " DONE" + "\a";
  }
  std::string ReturnText() const {
    return C(kBrightYellow) + "\r\n\r\nReturning to TEST BOARD.\r\n";
  }

  // Runs the whole door on door.cfg; the exit status.
  int RunDoor() {
    return RunToEnd([] { RunDialdex("door.cfg"); });
  }

  bool colour = true;
  bool bells = true;
};

TEST_F(MainMenuTest, MenuScreenWithColourByteForByte) {
  Door.DatabaseRecordCount = 8;
  platform().CallerSends("0");
  ASSERT_EQ(RunToEnd([] { MainMenu(); }), -1);
  EXPECT_EQ(TakeReceived(), Menu(8) + "0");
}

TEST_F(MainMenuTest, ColourToggleGivesAPlainMenuWithFormFeedAndBack) {
  Door.DatabaseRecordCount = 8;
  platform().CallerSends("440");
  ASSERT_EQ(RunToEnd([] { MainMenu(); }), -1);
  std::string coloured = Menu(8);
  colour = false;
  std::string plain = Menu(8);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  EXPECT_EQ(TakeReceived(), coloured + "4" + plain + "4" + coloured + "0");
  EXPECT_EQ(DoorSession.graphics, 1);
}

TEST_F(MainMenuTest, BeepersOffSilenceThePromptAndThePause) {
  Door.DatabaseRecordCount = 8;
  platform().CallerSends("53.50");
  ASSERT_EQ(RunToEnd([] { MainMenu(); }), -1);
  std::string ringing = Menu(8);
  bells = false;
  std::string silent = Menu(8);
  std::string missing = Clear() + C(kBrightRed) + Lines(8) +
                        Centred("The statistics file is MISSING.  Please notify the Sysop.") +
                        Pause();
  EXPECT_EQ(TakeReceived(), ringing + "5" + silent + "3" + missing + silent + "5" + ringing + "0");
}

TEST_F(MainMenuTest, EscapeEchoesZeroAndOtherKeysDoNothing) {
  Door.DatabaseRecordCount = 8;
  // Keys outside 0-5 and "?" give no echo and no redraw: letters, 6-9, DEL, the sysop's keys.
  platform().CallerSends("X96\x7f");
  platform().SysopPressesAt(1000, BiosWordOfExtended(kKeyF1));
  platform().SysopPressesAt(2000, BiosWordOfChar(27));
  ASSERT_EQ(RunToEnd([] { MainMenu(); }), -1);
  EXPECT_EQ(TakeReceived(), Menu(8) + "0");
}

TEST_F(MainMenuTest, HelpScreenByteForByte) {
  Door.DatabaseRecordCount = 8;
  platform().CallerSends("?.0");
  ASSERT_EQ(RunToEnd([] { MainMenu(); }), -1);
  std::string help = Clear() + Lines(5) + C(kBrightYellow) + "1" + C(kBrightGreen) +
                     " - Browse the Database.  This option will allow you to browse the\r\n" +
                     "    entire world listing of  PCBoards,  sorted by  phone  number.\r\n" +
                     Lines(1) + C(kBrightYellow) + "2" + C(kBrightGreen) +
                     " - Search the Database.   This option will allow you to trim down\r\n" +
                     "    the global listing quite a bit.  It will allow you to trim it\r\n" +
                     "    down to a subset containing only those  numbers that  are  of\r\n" +
                     "    value to you.\r\n" + Lines(1) + Pause();
  EXPECT_EQ(TakeReceived(), Menu(8) + "?" + help + Menu(8) + "0");
}

TEST_F(MainMenuTest, BrowseChoiceHandsTheWholeDatabaseToTheBrowser) {
  WriteDatabase(SampleBoards());
  MeasureDatabase();
  platform().CallerSends("1EQ0");
  ASSERT_EQ(RunToEnd([] { MainMenu(); }), -1);
  EXPECT_EQ(Door.BrowseCount, 8);
  for (int i = 1; i <= 8; ++i)
    EXPECT_EQ(Door.BrowseList[i], i);
  std::string received = TakeReceived();
  EXPECT_NE(received.find("FORWARD   (1 of 8)"), std::string::npos);
  EXPECT_NE(received.find("(313)555-0302"), std::string::npos);
  EXPECT_NE(received.find("BACKWARD  (8 of 8)"), std::string::npos);
}

TEST_F(MainMenuTest, StatisticsShowsTheReportThenPauses) {
  Door.DatabaseRecordCount = 8;
  WriteBytes("pcboard.rpt", "PCBOARD STATISTICS\r\nTOTAL BOARDS 8\r\n");
  // Bytes waiting while the file is shown would be read as stop keys: answer each wait in turn.
  platform().CallerSends("3");
  platform().CallerSendsWhen("(Press any Key to Continue)", ".");
  platform().CallerSendsWhen("Please Enter Your Choice: ", "0");
  ASSERT_EQ(RunToEnd([] { MainMenu(); }), -1);
  std::string received = TakeReceived();
  std::size_t report = received.find("PCBOARD STATISTICS\r\nTOTAL BOARDS 8\r\n");
  ASSERT_NE(report, std::string::npos) << received;
  EXPECT_EQ(received.find("MISSING"), std::string::npos);
  EXPECT_NE(received.find(Pause() + Menu(8), report), std::string::npos);
}

TEST_F(MainMenuTest, FatalErrorShowsTheNumberWithTwoBlanksAndKeepsTheFlag) {
  Door.NodeFlagFile = "NODE_USE.1";
  WriteBytes(Door.NodeFlagFile, "flag");
  PrintText("SOMETHING ON SCREEN", 0, 1);
  TakeReceived();
  int64_t before = platform().clock;
  EXPECT_EQ(RunToEnd([] { FatalError(63); }), 1);
  const std::string message = "\r\n\r\nError in Module VELDOOR. Error # =  63\r\n\r\n";
  EXPECT_EQ(TakeReceived(), message);
  EXPECT_GE(platform().clock - before, 5000);
  EXPECT_FALSE(ComIsOpen());
  EXPECT_TRUE(std::filesystem::exists("NODE_USE.1"));
  // The local window was cleared first: the message stands alone at the top.
  EXPECT_EQ(LocalScreen().RowText(0), "");
  EXPECT_EQ(LocalScreen().RowText(2), "Error in Module VELDOOR. Error # =  63");
}

TEST_F(MainMenuTest, FatalErrorInALocalSessionSendsNothing) {
  StartLocalSession();
  EXPECT_EQ(RunToEnd([] { FatalError(53); }), 1);
  EXPECT_EQ(platform().CallerReceived(), "");
  EXPECT_EQ(LocalScreen().RowText(2), "Error in Module VELDOOR. Error # =  53");
}

TEST_F(MainMenuTest, PromptAndCentringRules) {
  Door.BeepersOn = 1;
  PromptCentered("ABC");
  Door.BeepersOn = 0;
  PromptCentered("ABCD");
  PrintCentered(std::string(81, 'X'));  // wider than the screen: no spaces in front
  EXPECT_EQ(TakeReceived(),
            Spaces(38) + "ABC\a" + Spaces(38) + "ABCD" + std::string(81, 'X') + "\r\n");
}

// ---- the whole door: start-up, banner, flags, survey, exits ----

class DoorSessionTest : public MainMenuTest {
 protected:
  void SetUp() override {
    MainMenuTest::SetUp();
    ComReset();  // start-up opens the line itself
    WriteDatabase(SampleBoards());
  }
};

TEST_F(DoorSessionTest, StartUpBannerSurveyAndExitByteForByte) {
  WriteDoorSysSession(1);
  platform().CallerSends(".0");
  EXPECT_EQ(RunDoor(), 0);
  std::string received = platform().CallerReceived();
  std::string expected = Banner();
  std::size_t at = received.rfind(expected);
  ASSERT_NE(at, std::string::npos) << received;
  std::string door = received.substr(at);
  // After the two green credit lines and six red ones (our own texts) comes the survey.
  std::size_t survey = door.find(Lines(2) + C(kBrightMagenta) + Survey());
  ASSERT_NE(survey, std::string::npos);
  std::string credits = door.substr(expected.size(), survey - expected.size());
  std::size_t red = credits.find(kBrightRed);
  ASSERT_NE(red, std::string::npos);
  auto countLines = [](const std::string& s) {
    int n = 0;
    for (std::size_t p = s.find("\r\n"); p != std::string::npos; p = s.find("\r\n", p + 2))
      ++n;
    return n;
  };
  EXPECT_EQ(countLines(credits.substr(0, red)), 4);  // two lines, then NewLines(2)
  EXPECT_EQ(countLines(credits.substr(red)), 6);     // six lines; NewLines(2) follows
  EXPECT_EQ(door.substr(survey), Lines(2) + C(kBrightMagenta) + Survey() + Lines(1) + Pause() +
                                     Menu(8) + "0" + ReturnText());
  EXPECT_FALSE(std::filesystem::exists("NODE_USE.1"));
}

TEST_F(DoorSessionTest, NodeFlagHoldsItsTwoLinesWhileTheCallerIsInside) {
  WriteDoorSysSession(0);
  WriteBytes("NODE_USE.0", "stale flag of an earlier session, longer than the new one\r\n" +
                               std::string(200, 'x'));
  // A caller who hangs up leaves the flag behind (only the door's own exits remove it).
  platform().CallerSends(".");
  platform().CallerHangsUpWhen("Please Enter Your Choice: ");
  EXPECT_EQ(RunDoor(), 0);
  ASSERT_TRUE(std::filesystem::exists("NODE_USE.0"));
  EXPECT_EQ(ReadBytes("NODE_USE.0"),
            "This is a flag file.  It should only exist if a user is currently using DIALDEX\r\n"
            " on node 0.  (Node 0 is for a single user system)\r\n");
}

TEST_F(DoorSessionTest, UpdatingNoticeTurnsTheCallerAwayAndRemovesAStaleFlag) {
  WriteDoorSysSession(1);
  WriteBytes("UPDATING.NOW", "flag");
  WriteBytes("NODE_USE.1", "stale");
  std::filesystem::remove(kDatabaseFile);  // the database is not opened on this path
  platform().CallerSends("..");
  EXPECT_EQ(RunDoor(), 0);
  std::string received = platform().CallerReceived();
  std::string notice =
      Lines(2) + C(kBrightMagenta) + C(kBrightRed) +
      Centred("Sorry, but the database is currently being updated!") + Lines(1) + Pause() +
      Clear() + Lines(10) + C(kBrightRed) +
      "The database is currently being updated by the Sysop so that you can see even\r\n" +
      "more PCBoards!  This updating process takes about 10 minutes.  Please try the\r\n" +
      "door later.  Thanks for your understanding.\r\n\a" + Lines(1) + Pause() + ReturnText();
  ASSERT_GE(received.size(), notice.size());
  EXPECT_EQ(received.substr(received.size() - notice.size()), notice);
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
  platform().CallerSends(".0");
  EXPECT_EQ(RunDoor(), 0);
  EXPECT_EQ(Door.DatabaseRecordCount, 1200);
  EXPECT_EQ(Door.UsrIndexCount, 0);
  EXPECT_EQ(Door.AreaCodeIndexCount, 0);
  EXPECT_GE(Door.BrowseList.size(), 1201u);
  std::string received = platform().CallerReceived();
  EXPECT_NE(
      received.find(C(kGreen) + Spaces(17) + "(1200 PCBoards are currently in the database)\r\n"),
      std::string::npos);
  EXPECT_NE(received.find(Survey()), std::string::npos);
}

TEST_F(DoorSessionTest, SurveyTakesTheCountsOfAllTenFiles) {
  WriteDoorSysSession(1);
  platform().CallerSends(".0");
  EXPECT_EQ(RunDoor(), 0);
  EXPECT_EQ(Door.DatabaseRecordCount, 8);
  EXPECT_EQ(Door.AreaCodeIndexCount, 3);
  EXPECT_EQ(Door.Index9600Count, 6);
  EXPECT_EQ(Door.UsrIndexCount, 1);
  EXPECT_EQ(Door.HayIndexCount, 1);
  EXPECT_EQ(Door.MicIndexCount, 1);
  EXPECT_EQ(Door.EviIndexCount, 1);
  EXPECT_EQ(Door.TelIndexCount, 1);
  EXPECT_EQ(Door.V32IndexCount, 1);
  EXPECT_EQ(Door.Mnp2400IndexCount, 1);
}

TEST_F(DoorSessionTest, EmptyDatabaseLeavesTheDoorUsable) {
  WriteDoorSysSession(1);
  for (const char* name : {"dialdex.rnd", "areacode.idx", "9600.idx", "usr.idx", "hay.idx",
                           "mic.idx", "evi.idx", "tel.idx", "v32.idx", "2400mnp.idx"}) {
    std::filesystem::remove(name);
  }
  platform().CallerSends(".?.0");
  EXPECT_EQ(RunDoor(), 0);
  std::string received = platform().CallerReceived();
  EXPECT_NE(received.find(Survey()), std::string::npos);
  EXPECT_NE(received.find("(0 PCBoards are currently in the database)"), std::string::npos);
  EXPECT_NE(received.find("Returning to TEST BOARD."), std::string::npos);
}

TEST_F(DoorSessionTest, WelcomeScreenIsShownAndPaused) {
  WriteDoorSysSession(1, false);
  WriteBytes("welcome", "WELCOME TO THE LISTING DOOR\r\n");
  colour = false;
  platform().CallerSends(".");
  platform().CallerSendsWhen("WELCOME TO THE LISTING DOOR", "");
  platform().CallerSendsWhen("(Press any Key to Continue)", ".");
  platform().CallerSendsWhen("Please Enter Your Choice: ", "0");
  EXPECT_EQ(RunDoor(), 0);
  std::string received = platform().CallerReceived();
  std::size_t welcome = received.find("WELCOME TO THE LISTING DOOR\r\n");
  ASSERT_NE(welcome, std::string::npos);
  EXPECT_GT(welcome, received.find(Survey()));
  EXPECT_NE(received.find(Pause() + Menu(8), welcome), std::string::npos);
}

TEST_F(DoorSessionTest, EscapeAtTheMainMenuLeavesLikeZero) {
  WriteDoorSysSession(1);
  platform().CallerSends(".\x1b");
  EXPECT_EQ(RunDoor(), 0);
  std::string received = platform().CallerReceived();
  EXPECT_NE(received.find(Menu(8) + "0" + ReturnText()), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("NODE_USE.1"));
}

TEST_F(DoorSessionTest, LocalSessionSendsNothingToThePort) {
  WriteDoorSysSession(1, true, 0);  // COM0: the sysop at the keyboard
  platform().SysopTypes(".0");
  int opened = platform().linesOpened;
  EXPECT_EQ(RunDoor(), 0);
  EXPECT_EQ(platform().CallerReceived(), "");
  EXPECT_EQ(platform().linesOpened, opened);
  EXPECT_FALSE(std::filesystem::exists("NODE_USE.1"));
}

TEST_F(DoorSessionTest, CommandTailIsUpperCasedAndLeadingBlanksRemoved) {
  WriteDoorSysSession(1);
  platform().CallerSends(".0");
  EXPECT_EQ(RunToEnd([] { RunDialdex("   door.cfg"); }), 0);
  EXPECT_NE(platform().CallerReceived().find("Returning to TEST BOARD."), std::string::npos);
}

TEST_F(DoorSessionTest, MissingConfigurationEndsWithTheKitMessage) {
  EXPECT_EQ(RunToEnd([] { RunDialdex("nothere.cfg"); }), 1);
  EXPECT_EQ(platform().CallerReceived(), "");
  EXPECT_EQ(LocalScreen().RowText(2), "Could Not Read NOTHERE.CFG");
}

TEST_F(DoorSessionTest, ErrorsEscapingTheDoorReachTheFatalErrorHandler) {
  WriteDoorSysSession(1);
  // A DOOR.SYS that ends before the lines the kit reads is an input error.
  WriteBytes("DOOR.SYS", "COM1:\r\n2400\r\n8\r\n1\r\n");
  EXPECT_EQ(RunDoor(), 1);
  std::string screen = LocalScreen().RowText(2);
  EXPECT_EQ(screen, "Error in Module VELDOOR. Error # =  " + std::to_string(kErrInputPastEnd));
}

// A failure raised from inside the kit while the caller waits at the main menu (the sysop's
// shell is where the test raises it); the number the handler shows.
class FailureMappingTest : public DoorSessionTest {
 protected:
  std::string ErrorRow(const std::function<void()>& raise) {
    WriteDoorSysSession(1);
    platform().onShell = [raise](FakePlatform&) { raise(); };
    platform().CallerSends(".");
    platform().SysopPressesAt(1000, BiosWordOfExtended(kKeyF5));
    EXPECT_EQ(RunDoor(), 1);
    EXPECT_TRUE(std::filesystem::exists("NODE_USE.1"));
    return LocalScreen().RowText(2);
  }
};

TEST_F(FailureMappingTest, OutOfMemoryIsSeven) {
  EXPECT_EQ(ErrorRow([] { throw std::bad_alloc(); }), "Error in Module VELDOOR. Error # =  7");
}

TEST_F(FailureMappingTest, OtherStandardFailuresAreFive) {
  EXPECT_EQ(ErrorRow([] { throw std::out_of_range("slot"); }),
            "Error in Module VELDOOR. Error # =  5");
}

TEST_F(FailureMappingTest, DoorErrorsShowTheirOwnNumber) {
  EXPECT_EQ(ErrorRow([] { throw Error(kErrDeviceIo, "read failed"); }),
            "Error in Module VELDOOR. Error # =  57");
}

TEST_F(DoorSessionTest, DatabaseShortenedDuringTheSessionEndsThroughTheHandler) {
  WriteDoorSysSession(1);
  // The sysop's shell (F5) shortens the database while the caller browses it.
  platform().onShell = [](FakePlatform&) { std::filesystem::resize_file("dialdex.rnd", 153); };
  platform().CallerSends(".1");
  platform().SysopPressesAt(1000, BiosWordOfExtended(kKeyF5));
  EXPECT_EQ(RunDoor(), 1);
  std::string received = platform().CallerReceived();
  EXPECT_NE(received.find("\r\n\r\nError in Module VELDOOR. Error # =  "), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists("NODE_USE.1"));  // the handler leaves the flag
}

}  // namespace
}  // namespace dex::testing
