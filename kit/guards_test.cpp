#include "kit/guards.h"

#include <gtest/gtest.h>

#include "drivers/com.h"
#include "drivers/keys.h"
#include "kit/console.h"
#include "kit/key.h"
#include "kit/session.h"
#include "tests/support/kit_fixture.h"

namespace dex::testing {
namespace {

using namespace screens;

const std::string& kWarning = kTimeWarning;
// The expiry text goes out before ReturnToBoard runs, so a whole match also checks that order.
const std::string kExpiry = kTimeExpired + ReturningTo("TEST BOARD");

class GuardsTest : public KitTest {
 protected:
  // Sets the clock outright instead of waiting, so it can go back as well as forward; the platform
  // counts milliseconds.
  void At(int64_t seconds) {
    platform().clock = seconds * 1000;
    platform().Deliver();
  }
};

TEST_F(GuardsTest, WarningComesOnceAtFiveMinutesLeft) {
  StartRemoteSession({.timeLimit = 10});
  At(270);
  CheckTimeLeft();
  EXPECT_EQ(DoorSession.minutesLeft, 6);  // 5.5 rounds to the even 6
  EXPECT_EQ(TakeReceived(), "");
  At(271);
  CheckTimeLeft();
  EXPECT_EQ(DoorSession.minutesLeft, 5);  // 5.48
  EXPECT_EQ(TakeReceived(), kWarning);
  EXPECT_EQ(DoorSession.warnState, 2);
  // Four minutes is still within the warning range, but warnState 2 keeps the check silent.
  At(360);
  CheckTimeLeft();
  EXPECT_EQ(DoorSession.minutesLeft, 4);
  EXPECT_EQ(TakeReceived(), "");
}

TEST_F(GuardsTest, TimeRunsOutWhenHalfAMinuteIsLeft) {
  StartRemoteSession({.timeLimit = 10});
  At(569);
  CheckTimeLeft();
  EXPECT_EQ(DoorSession.minutesLeft, 1);  // 0.52
  TakeReceived();
  At(570);
  EXPECT_EQ(RunToEnd([&] { CheckTimeLeft(); }), 0);
  EXPECT_EQ(DoorSession.minutesLeft, 0);  // 0.5 rounds to the even 0
  EXPECT_EQ(TakeReceived(), kExpiry);
  EXPECT_FALSE(line().ComIsOpen());
}

TEST_F(GuardsTest, LocalSessionIsNeverWarnedButStillExpires) {
  StartLocalSession({.node = 0, .timeLimit = 10});
  At(300);
  CheckTimeLeft();
  EXPECT_EQ(DoorSession.warnState, 0);
  EXPECT_EQ(Row(0), "");
  At(600);
  EXPECT_EQ(RunToEnd([&] { CheckTimeLeft(); }), 0);
  EXPECT_EQ(Row(2), "Your Time Has Expired!");
  EXPECT_EQ(platform().CallerReceived(), "");
}

TEST_F(GuardsTest, TwoDownPressesWithEightMinutesLeftEndTheSession) {
  StartRemoteSession({.timeLimit = 10});
  At(120);
  EXPECT_EQ(GetKey(), Key::None());
  EXPECT_EQ(DoorSession.minutesLeft, 8);
  platform().SysopPresses(SysopKey(kKeyDown));
  platform().SysopPresses(SysopKey(kKeyDown));
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kTimeChanged));
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kTimeChanged));
  TakeReceived();
  EXPECT_EQ(RunToEnd([&] { GetKey(); }), 0);
  EXPECT_EQ(DoorSession.minutesLeft, -2);
  EXPECT_EQ(TakeReceived(), kExpiry);
}

TEST_F(GuardsTest, ElapsedTimeCarriesAcrossTheNewYear) {
  platform().SetLocalStart(1990, 12, 31, 23, 58, 0);
  StartRemoteSession({.timeLimit = 10});
  EXPECT_EQ(DoorSession.startClock, "23:58");
  At(120);
  CheckTimeLeft();
  EXPECT_EQ(DoorSession.minutesLeft, 8);
  EXPECT_EQ(ClockText(), "00:00");
}

TEST_F(GuardsTest, LocalClockSetBackChangesNothing) {
  StartRemoteSession({.timeLimit = 10});
  At(120);
  // Elapsed time comes from the seconds clock, not the local time, so only ClockText follows this
  // change.
  platform().SetLocalStart(1990, 3, 3, 9, 0, 0);  // three hours back, mid-session
  CheckTimeLeft();
  EXPECT_EQ(DoorSession.minutesLeft, 8);
  EXPECT_EQ(ClockText(), "09:00");
  platform().SetLocalStart(1990, 3, 4, 2, 0, 0);  // and far forward
  CheckTimeLeft();
  EXPECT_EQ(DoorSession.minutesLeft, 8);
}

TEST_F(GuardsTest, TimeCreditRoundsHalvesToEven) {
  struct Case {
    int seconds;
    int credited;
  };
  for (Case c : {Case{40, 1}, Case{20, 0}, Case{30, 0}, Case{90, 2}, Case{600, 10}}) {
    // The adjustment has to start from zero here: with the 40 s case's minute carried over, the 20
    // s case would give 1.
    StartRemoteSession();
    At(0);
    TimeCredit(1);
    At(c.seconds);
    TimeCredit(0);
    EXPECT_EQ(DoorSession.timeAdjust, c.credited) << c.seconds;
  }
}

TEST_F(GuardsTest, CreditedMinutesComeBeforeTheCheck) {
  StartRemoteSession({.timeLimit = 10});
  At(420);  // 3 minutes left
  TimeCredit(1);
  At(1020);  // a 10-minute pause: the limit passed meanwhile
  // The credit makes it 10 + 10 - 17 = 3; checking first would see -7 and end the session.
  TimeCredit(0);
  EXPECT_EQ(DoorSession.minutesLeft, 3);
}

TEST_F(GuardsTest, AShellInsideAChatIsCreditedOnce) {
  StartRemoteSession();
  TimeCredit(1);  // chat
  At(60);
  TimeCredit(1);  // shell from inside the chat
  At(180);
  // Only lowers the depth from 2 to 1. The outer end then credits 240 s from the chat's start, 4
  // minutes; crediting the shell's 120 s separately would make it 6.
  TimeCredit(0);
  At(240);
  TimeCredit(0);
  EXPECT_EQ(DoorSession.timeAdjust, 4);
}

TEST_F(GuardsTest, InactivityFiresAfter241SecondsNot240) {
  StartRemoteSession();
  DoorSession.lastActivity = 10;
  At(250);
  CheckInactivity();
  EXPECT_EQ(TakeReceived(), "");
  At(251);
  EXPECT_EQ(RunToEnd([&] { CheckInactivity(); }), 0);
  EXPECT_EQ(TakeReceived(), kNoResponse + ReturningTo("TEST BOARD"));
  EXPECT_EQ(platform().clock, 253000);  // the notice's 2 s; the line has drained at once
}

TEST_F(GuardsTest, InactivityCheckAlsoChecksTheTime) {
  // 3.83 minutes round to 4, so the first check both arms the warning and sends it.
  StartRemoteSession({.timeLimit = 4});
  At(10);
  CheckInactivity();
  EXPECT_EQ(TakeReceived(), kWarning);
}

TEST_F(GuardsTest, NoTimeCheckDuringChat) {
  StartRemoteSession({.timeLimit = 1});
  DoorSession.chatActive = 1;
  At(600);
  // Chat returns before the warning is armed, hence warnState 0 although the limit is long past.
  CheckTimeLeft();
  EXPECT_EQ(TakeReceived(), "");
  EXPECT_EQ(DoorSession.warnState, 0);
}

TEST_F(GuardsTest, WaitSecondsWaitsWholeClockSeconds) {
  StartRemoteSession();
  WaitSeconds(0);
  EXPECT_EQ(platform().clock, 0);
  WaitSeconds(2);
  EXPECT_EQ(platform().clock, 2000);
  platform().clock = 2500;
  WaitSeconds(1);  // between n - 1 and n seconds
  EXPECT_EQ(platform().clock, 3000);
  platform().CallerSends("x");  // nothing else is looked at meanwhile
  WaitSeconds(1);
  EXPECT_EQ(platform().clock, 4000);
  EXPECT_EQ(line().ComInputEmpty(), 0);
}

TEST_F(GuardsTest, CarrierLossFoundAtASendEndsWithoutTheBoardMessage) {
  StartRemoteSession();
  TakeReceived();
  platform().CallerHangsUp();
  EXPECT_EQ(RunToEnd([&] { PrintText("Anyone there?", 0, 1); }), 0);
  EXPECT_EQ(DoorSession.local, 1);
  EXPECT_FALSE(line().ComIsOpen());
  EXPECT_EQ(Row(0), "Anyone there?");
  EXPECT_EQ(Row(2), kLostCarrierText);
  EXPECT_EQ(Row(4), "");
  EXPECT_EQ(TakeReceived(), "");
  EXPECT_EQ(platform().clock, 0);  // at once: no wait
}

TEST_F(GuardsTest, CallerHangingUpAtAPromptIsNoticedAtTheWait) {
  StartRemoteSession();
  platform().CallerHangsUpAt(30000);
  EXPECT_EQ(RunToEnd([&] { PressAnyKey(); }), 0);
  EXPECT_EQ(platform().clock, 30000);
  EXPECT_EQ(Row(2), kLostCarrierText);
}

// In a local session the sysop is the caller: a SIGHUP (the sysop's terminal closed) ends it as
// a hang-up ends a remote one, at a wait and in a long loop alike.
TEST_F(GuardsTest, ASighupEndsALocalSession) {
  for (bool atWait : {true, false}) {
    StartLocalSession();
    screen().Reset();
    platform().sighup = false;
    EXPECT_EQ(RunToEnd([&] { console().CheckGuards(); }), -1);  // nothing has come yet
    platform().sighup = true;
    EXPECT_EQ(RunToEnd([&] { atWait ? PressAnyKey() : console().CheckGuards(); }), 0) << atWait;
    EXPECT_EQ(Row(2), kLostCarrierText) << atWait;
    EXPECT_EQ(platform().CallerReceived(), "");
  }
}

// A device whose carrier only its modem lines show wakes no wait when DCD drops: a wait ends
// every second to look.
TEST_F(GuardsTest, ACarrierOnlyTheModemLinesShowIsLookedAtEverySecond) {
  StartRemoteSession();
  platform().line->carrierLookMillis = 1000;
  platform().line->carrierDropsAtMillis = platform().clock + 2500;
  const int64_t start = platform().clock;
  EXPECT_EQ(RunToEnd([&] { PressAnyKey(); }), 0);
  EXPECT_EQ(platform().clock - start, 3000);
  EXPECT_EQ(Row(2), kLostCarrierText);
}

// Waiting for a key, the door sleeps until the next moment a guard is due, and the guard fires at
// that very moment: minutes of silence take a few waits, not one a second.
TEST_F(GuardsTest, AGuardDueDuringALongSleepFiresOnTime) {
  struct Case {
    const char* name;
    bool remote;
    int16_t timeLimit;
    InactivityCheck check;
    int64_t endsAt;  // the clock when the wait is over (a key sent at the warning, or the end)
    int mostWaits;
    std::string shown;
  };
  const Case cases[] = {
      {"the warning, 4:31 after the start", true, 10, InactivityCheck::kNone, 271000, 6, kWarning},
      // 9:30; a local session has no line to wait for.
      {"the end of the time", false, 10, InactivityCheck::kNone, 570000, 11,
       "Your Time Has Expired!"},
      // 241 s of silence, the 2 s of the notice; the line has drained at once.
      {"inactivity at a prompt", true, 60, InactivityCheck::kBeforeEachPoll, 243000, 6,
       "No Response In 4 Minutes!"},
  };
  for (const Case& c : cases) {
    if (c.remote) {
      StartRemoteSession({.timeLimit = c.timeLimit});
    } else {
      StartLocalSession({.timeLimit = c.timeLimit});
    }
    TakeReceived();
    screen().Reset();
    platform().clock = 0;
    DoorSession.doorStart = DoorSession.lastActivity = 0;
    const int waitsBefore = platform().waits;
    platform().line->triggers.clear();
    platform().CallerSendsWhen(kWarning, "k");
    const int status = RunToEnd([&] { AwaitKey(c.check); });
    EXPECT_EQ(status, c.endsAt == 271000 ? -1 : 0) << c.name;
    EXPECT_EQ(platform().clock, c.endsAt) << c.name;
    EXPECT_LE(platform().waits - waitsBefore, c.mostWaits) << c.name;
    const std::string shown = c.remote ? TakeReceived() : Row(1) + Row(2) + Row(3);
    EXPECT_NE(shown.find(c.shown), std::string::npos) << c.name << ": " << shown;
  }
}

}  // namespace
}  // namespace dex::testing
