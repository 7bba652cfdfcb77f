#include <gtest/gtest.h>

#include "drivers/com.h"
#include "drivers/screen.h"
#include "kit/console.h"
#include "kit/session.h"
#include "tests/support/kit_fixture.h"

namespace dex::testing {
namespace {

class LeaveTest : public KitTest {};

TEST_F(LeaveTest, ReturnToBoardSaysGoodbyeWaitsAndClosesThePort) {
  StartRemoteSession();
  ConsoleWrite("text");
  TakeReceived();
  EXPECT_EQ(RunToEnd([&] { ReturnToBoard(); }), 0);
  EXPECT_EQ(TakeReceived(), screens::ReturningTo("TEST BOARD"));
  EXPECT_EQ(platform().clock, 1000);
  EXPECT_FALSE(line().ComIsOpen());
  EXPECT_EQ(screen().CursorGet(), 0);
  EXPECT_EQ(Row(2), "Returning to TEST BOARD.");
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
  EXPECT_EQ(platform().clock, 3000);
}

TEST_F(LeaveTest, CarrierLostWhileSayingGoodbyeStillEndsQuietly) {
  StartRemoteSession();
  platform().CallerHangsUp();
  EXPECT_EQ(RunToEnd([&] { ReturnToBoard(); }), 0);
  EXPECT_EQ(TakeReceived(), "");
  EXPECT_EQ(DoorSession.local, 1);
}

}  // namespace
}  // namespace dex::testing
