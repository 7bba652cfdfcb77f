/*
 * Drives both ways out of a session on the test platform's clock and checks what the caller
 * received, what the local screen shows, whether the port is closed and how much time passed. Each
 * exit throws SessionEnd, which RunToEnd turns into the status 0 expected here.
 */
#include <gtest/gtest.h>

#include "drivers/com.h"
#include "drivers/screen.h"
#include "kit/console.h"
#include "kit/session.h"
#include "tests/support/kit_fixture.h"

namespace dex::testing {
namespace {

class LeaveTest : public KitTest {};

TEST_F(LeaveTest, ReturnToBoardSaysGoodbyeWaitsForTheLineToDrainAndClosesThePort) {
  struct Case {
    const char* what;
    // Negative means never: the loop below turns it into INT64_MAX.
    int64_t drainedAfter;  // the line's output queue is empty this long after the goodbye
    int64_t endsAfter;     // the port is closed this long after it
  };
  // The drain is polled, so the port closes at the first look that finds the queue empty: 302 for
  // a line empty at 301. The wait gives up at 1000.
  const Case cases[] = {
      {"a line that has drained ends at once", 0, 0},
      {"a line that drains after 301 ms is waited for", 301, 302},
      {"a line that never drains is waited for a second", -1, 1000},
  };
  platform().gatherWrites = true;  // the goodbye is held back until the wait sends it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartRemoteSession();
    ConsoleWrite("text");
    // With writes gathered, the text must be flushed before TakeReceived can discard it, leaving
    // only the goodbye to compare.
    line().ComFlush();
    TakeReceived();
    const int64_t start = platform().clock;
    platform().line->drainedAtMillis = c.drainedAfter < 0 ? INT64_MAX : start + c.drainedAfter;
    EXPECT_EQ(RunToEnd([&] { ReturnToBoard(); }), 0);
    EXPECT_EQ(TakeReceived(), screens::ReturningTo("TEST BOARD"));
    EXPECT_EQ(platform().clock - start, c.endsAfter);
    EXPECT_FALSE(line().ComIsOpen());
    EXPECT_EQ(screen().CursorGet(), 0);
    EXPECT_EQ(Row(2), "Returning to TEST BOARD.");
  }
}

TEST_F(LeaveTest, ReturnToBoardInALocalSessionLeavesThePortAlone) {
  StartLocalSession({.node = 0, .graphics = 0});
  EXPECT_EQ(RunToEnd([&] { ReturnToBoard(); }), 0);
  EXPECT_EQ(platform().linesOpened, 0);
  EXPECT_EQ(platform().CallerReceived(), "");
  EXPECT_EQ(Row(2), "Returning to TEST BOARD.");
}

TEST_F(LeaveTest, TwitWarnsTheCallerWithABellFirst) {
  StartRemoteSession({.graphics = 0});
  EXPECT_EQ(RunToEnd([&] { session().Twit(); }), 0);
  EXPECT_EQ(TakeReceived(),
            screens::Plain(screens::kReturningToTheBbs + screens::ReturningTo("TEST BOARD")));
  EXPECT_EQ(platform().clock, 2000);  // its 2 s; the line has drained at once
}

TEST_F(LeaveTest, CarrierLostWhileSayingGoodbyeStillEndsQuietly) {
  StartRemoteSession();
  // The goodbye meets the dead line, so LostCarrier ends the session instead, also with status 0,
  // and sets local to 1.
  platform().CallerHangsUp();
  EXPECT_EQ(RunToEnd([&] { ReturnToBoard(); }), 0);
  EXPECT_EQ(TakeReceived(), "");
  EXPECT_EQ(DoorSession.local, 1);
}

}  // namespace
}  // namespace dex::testing
