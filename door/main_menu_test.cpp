/*
 * Runs MainMenu against a simulated line: each test queues the caller's keys, lets the menu run
 * until a 0 or Escape ends it, and compares the bytes the caller received with the expected
 * screens. Most expectations are whole transcripts, in which every echoed key stands between the
 * screen it answered and the screen it led to, so a missing or extra redraw fails the test. The
 * record count is set by hand where no database is needed. Every key sequence has to end by
 * leaving the menu.
 */
#include <string>

#include <gtest/gtest.h>

#include "door/main_menu.h"
#include "drivers/keys.h"
#include "tests/support/main_menu_fixture.h"

namespace dex::testing {
namespace {

using namespace screens;

// The heading takes its number from counts alone, so no database file is written here.
TEST_F(MainMenuTest, MenuScreenWithColourByteForByte) {
  counts.DatabaseRecordCount = 8;
  platform().CallerSends("0");
  ASSERT_EQ(RunToEnd([&] { MainMenu(io, browser, counts, services); }), -1);
  EXPECT_EQ(TakeReceived(), kMainMenu + "0");
}

// The keys "440" give three menus: coloured, plain after the first 4, and coloured again after the
// second. The setting is back at 1 when 0 leaves.
TEST_F(MainMenuTest, ColourToggleGivesAPlainMenuWithFormFeedAndBack) {
  counts.DatabaseRecordCount = 8;
  platform().CallerSends("440");
  ASSERT_EQ(RunToEnd([&] { MainMenu(io, browser, counts, services); }), -1);
  const std::string& coloured = kMainMenu;
  std::string plain = Plain(kMainMenu);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  EXPECT_EQ(TakeReceived(), coloured + "4" + plain + "4" + coloured + "0");
  EXPECT_EQ(DoorSession.graphics, 1);
}

// In "53.50" the first 5 turns the bells off, 3 opens the statistics, the point answers the pause,
// the second 5 turns the bells on and 0 leaves. No report file is written, so the missing-file
// notice is what appears.
TEST_F(MainMenuTest, BeepersOffSilenceThePromptAndThePause) {
  counts.DatabaseRecordCount = 8;
  platform().CallerSends("53.50");
  ASSERT_EQ(RunToEnd([&] { MainMenu(io, browser, counts, services); }), -1);
  const std::string& ringing = kMainMenu;
  std::string silent = Silent(kMainMenu);
  std::string missing = Silent(kStatisticsMissing);
  EXPECT_EQ(TakeReceived(), ringing + "5" + silent + "3" + missing + silent + "5" + ringing + "0");
}

TEST_F(MainMenuTest, EscapeEchoesZeroAndOtherKeysDoNothing) {
  counts.DatabaseRecordCount = 8;
  // Keys outside 0-5 and "?" give no echo and no redraw: letters, 6-9, DEL, the sysop's keys.
  platform().CallerSends("X96\x7f");
  platform().SysopPressesAt(1000, BiosWordOfExtended(kKeyF1));
  platform().SysopPressesAt(2000, BiosWordOfChar(27));
  // No 0 is sent by the caller: the sysop's Escape ends the run, and it is echoed to the caller as
  // 0.
  ASSERT_EQ(RunToEnd([&] { MainMenu(io, browser, counts, services); }), -1);
  EXPECT_EQ(TakeReceived(), kMainMenu + "0");
}

TEST_F(MainMenuTest, HelpScreenByteForByte) {
  counts.DatabaseRecordCount = 8;
  platform().CallerSends("?.0");
  ASSERT_EQ(RunToEnd([&] { MainMenu(io, browser, counts, services); }), -1);
  EXPECT_EQ(TakeReceived(), kMainMenu + "?" + kMainMenuHelp + kMainMenu + "0");
}

TEST_F(MainMenuTest, BrowseChoiceHandsTheWholeDatabaseToTheBrowser) {
  WriteDatabase(SampleBoards());
  MeasureDatabase();
  // Every slot in turn, then E at the last.
  platform().CallerSends("1" + std::string(7, ' ') + "EQ0");
  ASSERT_EQ(RunToEnd([&] { MainMenu(io, browser, counts, services); }), -1);
  std::string received = TakeReceived();
  // These are the numbers BrowseWholeDatabase puts in its list: seven spaces lead from the first
  // record to the eighth.
  EXPECT_EQ(BrowsedIn(received), (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_NE(received.find("FORWARD   (1 of 8)"), std::string::npos);
  EXPECT_NE(received.find("(313)555-0302"), std::string::npos);
  EXPECT_NE(received.find("BACKWARD  (8 of 8)"), std::string::npos);
}

TEST_F(MainMenuTest, StatisticsShowsTheReportThenPauses) {
  counts.DatabaseRecordCount = 8;
  WriteBytes("pcboard.rpt", "PCBOARD STATISTICS\r\nTOTAL BOARDS 8\r\n");
  // Bytes waiting while the file is shown would be read as stop keys: answer each wait in turn.
  platform().CallerSends("3");
  platform().CallerSendsWhen("(Press any Key to Continue)", ".");
  platform().CallerSendsWhen("Please Enter Your Choice: ", "0");
  ASSERT_EQ(RunToEnd([&] { MainMenu(io, browser, counts, services); }), -1);
  std::string received = TakeReceived();
  std::size_t report = received.find("PCBOARD STATISTICS\r\nTOTAL BOARDS 8\r\n");
  ASSERT_NE(report, std::string::npos) << received;
  EXPECT_EQ(received.find("MISSING"), std::string::npos);
  // The search starts at the report, so the menu drawn before it cannot satisfy the check.
  EXPECT_NE(received.find(kPause + kMainMenu, report), std::string::npos);
}

}  // namespace
}  // namespace dex::testing
