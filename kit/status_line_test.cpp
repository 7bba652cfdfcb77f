/*
 * Draws the status pages on the local screen of a started session and compares the rows character
 * by character, then moves the test's time forward to see when the clock is rewritten.
 * TakeReceived hands over what reached the caller's side, so an empty result shows that drawing
 * stays local. The record's statusMainShown ties the pages to the clock: it is 1 after page 0 and
 * 0 after pages 2 and 4.
 */
#include "kit/status_line.h"

#include <gtest/gtest.h>

#include "drivers/keys.h"
#include "drivers/screen.h"
#include "kit/console.h"
#include "kit/key.h"
#include "kit/session.h"
#include "kit/session_clock.h"
#include "tests/support/kit_fixture.h"

namespace dex::testing {
namespace {

class StatusLineTest : public KitTest {
 protected:
  // Page 0 prints the date last on and the four numbers; page 4 prints the city, the phones and
  // the expiration date.
  void FillCaller() {
    DoorSession.lastDateOn = "03/01/90";
    DoorSession.timesOn = 12;
    DoorSession.securityLevel = 10;
    DoorSession.uploads = 3;
    DoorSession.downloads = 0;
    DoorSession.city = "SPRINGFIELD, IL";
    DoorSession.homePhone = "217-555-1212";
    DoorSession.businessPhone = "217-555-1213";
    DoorSession.password = "SECRET";
    DoorSession.expirationDate = "12/31/99";
  }
  std::string FullRow(int row) { return screen().RowText(row, false); }
  // Both sides of a comparison are 80 columns wide, so a character left over in the trailing
  // blanks fails it.
  static std::string Pad(std::string text) {
    text.resize(80, ' ');
    return text;
  }
};

TEST_F(StatusLineTest, MainPageOfARemoteCaller) {
  StartRemoteSession();
  FillCaller();
  ConsoleWrite("abc");
  // Drops the bytes of abc, so that the last check sees only what the page itself might send.
  TakeReceived();
  ShowStatusLine(0);
  // Node, speed and name take 22 columns: 22 + 19 + 26 = 67, where the first clock starts. Five
  // characters and two blanks later the second starts at 74.
  EXPECT_EQ(FullRow(23), Pad(" 1 ( 2400) JOHN CALLER" + std::string(19, ' ') +
                             std::string(26, ' ') + "12:00  12:00"));
  EXPECT_EQ(FullRow(23).substr(74, 5), "12:00");
  EXPECT_EQ(FullRow(24), Pad(" 03/01/90  TO = 12    Level = 10    U = 3    D = 0      [End]=Keys"));
  for (int row = 23; row <= 24; ++row) {
    for (int col = 0; col < kScreenCols; ++col)
      ASSERT_EQ(screen().At(row, col).attr, 0x70);
  }
  EXPECT_EQ(screen().CursorGet(), 3);  // put back where the window had it
  EXPECT_EQ(DoorSession.statusMainShown, 1);
  EXPECT_EQ(TakeReceived(), "");
}

TEST_F(StatusLineTest, MainPageOfALocalSessionAndNegativeNumbers) {
  StartLocalSession({.node = 0});
  FillCaller();
  DoorSession.downloads = -1;
  ShowStatusLine(0);
  EXPECT_EQ(Row(23).substr(0, 11), " 0 (Local) ");
  EXPECT_EQ(Row(23).substr(74), "12:00");
  // The minus takes the blank that stands before a 0, so the [End] hint keeps its column.
  EXPECT_NE(Row(24).find("D =-1      [End]=Keys"), std::string::npos);
}

TEST_F(StatusLineTest, LongValuesKeepTheClockInPlace) {
  StartRemoteSession({.node = 12,
                      .connectSpeed = 115200,
                      .userName = "A VERY LONG CALLER NAME THAT DOES NOT FIT"});
  ShowStatusLine(0);
  // Six digits of speed push the name from column 11 to 12, and the name has 41 characters, yet
  // the clocks still start at 67.
  EXPECT_EQ(Row(23).substr(0, 13), "12 (115200) A");
  EXPECT_EQ(Row(23).substr(67), "12:00  12:00");
}

TEST_F(StatusLineTest, KeyLegendPage) {
  StartRemoteSession();
  ShowStatusLine(2);
  EXPECT_EQ(FullRow(23),
            Pad("            [F5] = Dos Shell        [F8] = Twit            [F10] = Chat"));
  EXPECT_EQ(FullRow(24),
            Pad("          [Home] = User Info      [CF10] = Answer Page      [\x18\x19] = Time"));
  EXPECT_EQ(DoorSession.statusMainShown, 0);
  EXPECT_EQ(TakeReceived(), "");
}

TEST_F(StatusLineTest, CallerDetailsPageNeverShowsThePassword) {
  // Passwords of 0, 1, 6 and 23 characters all give twelve stars, so the row does not tell the
  // length either.
  for (const char* password : {"", "A", "SECRET", "AVERYLONGPASSWORDINDEED"}) {
    StartRemoteSession({.pageLength = 23});
    FillCaller();
    DoorSession.password = password;
    ShowStatusLine(4);
    EXPECT_EQ(Row(23), " SPRINGFIELD, IL" + std::string(14, ' ') +
                           "   Home : 217-555-1212   Bus : 217-555-1213");
    EXPECT_EQ(Row(24), " Pwrd : ************     Subscription : 12/31/99       Page : 23");
    // Searching for an empty string succeeds at position 0, so that password is left out. The
    // one-letter password works only while no row has a capital A: a label or city with one would
    // fail here.
    if (*password != '\0') {
      for (int row = 0; row < kScreenRows; ++row)
        EXPECT_EQ(Row(row).find(password), std::string::npos) << password;
    }
    EXPECT_EQ(DoorSession.statusMainShown, 0);
  }
  EXPECT_EQ(TakeReceived(), "");
}

TEST_F(StatusLineTest, ClockRefreshesOnceAMinuteOnTheMainPageOnly) {
  StartRemoteSession();
  ShowStatusLine(0);
  UpdateStatusClock();  // the first call only starts the clock
  platform().Advance(59000);
  UpdateStatusClock();
  EXPECT_EQ(Row(23).substr(74), "12:00");
  // 59 + 1 = 60 seconds after the first call, the rewrite is due.
  platform().Advance(1000);
  ConsoleWrite("xy");
  TakeReceived();
  UpdateStatusClock();
  EXPECT_EQ(Row(23).substr(67), "12:00  12:01");  // start clock, then the time now
  EXPECT_EQ(DoorSession.currentClock, "12:01");
  EXPECT_EQ(screen().CursorGet(), 2);

  platform().SysopPresses(SysopKey(kKeyEnd));
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kStatusPageChanged));
  std::string legend = Row(23);
  // Five minutes is well past the next rewrite, so a poll that ignored the page would spoil the
  // legend. Home then draws 12:01 + 5 minutes = 12:06 at once.
  platform().Advance(300000);
  EXPECT_EQ(GetKey(), Key::None());
  EXPECT_EQ(Row(23), legend);  // the legend stays untouched

  platform().SysopPresses(SysopKey(kKeyHome));
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kStatusPageChanged));
  EXPECT_EQ(Row(23).substr(74), "12:06");
  EXPECT_EQ(TakeReceived(), "");
}

// A status line made afresh (a new session's) starts its clock at its first call, whatever the
// clock of another one has done on the same rows.
TEST_F(StatusLineTest, ClockOfAFreshStatusLineWaitsForItsFirstMinute) {
  StartRemoteSession();
  ShowStatusLine(0);
  UpdateStatusClock();
  platform().Advance(60000);
  SessionClock clock(platform());
  StatusLine fresh(screen(), DoorSession, clock);
  DoorSession.statusMainShown = 1;
  fresh.UpdateStatusClock(SecondsNow());  // starts: nothing written
  EXPECT_EQ(Row(23).substr(74), "12:00");
  // It started at 60000 ms, so it is due 60000 later; the start and last refresh belong to each
  // object, though both share the record and the screen.
  EXPECT_EQ(fresh.StatusClockDueMillis(), 120000);
  UpdateStatusClock();  // the first one's minute is over
  EXPECT_EQ(Row(23).substr(74), "12:01");
}

}  // namespace
}  // namespace dex::testing
