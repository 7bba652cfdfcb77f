#include "kit/session.h"

#include <gtest/gtest.h>

#include "drivers/keys.h"
#include "kit/console.h"
#include "kit/guards.h"
#include "tests/support/kit_fixture.h"

namespace dex::testing {
namespace {

class SessionTest : public KitTest {};

TEST_F(SessionTest, FreshStateClearsTheSessionAndTheKitsOwnState) {
  StartRemoteSession({.graphics = 0});
  DoorSession.timeAdjust = 7;
  TimeCredit(1);  // an open credit period
  platform().Advance(120000);
  FreshKitState();
  EXPECT_EQ(DoorSession.timeAdjust, 0);
  EXPECT_EQ(DoorSession.userName, "");
  EXPECT_EQ(DoorSession.crlf, "");
  EXPECT_EQ(DoorSession.local, 0);

  // The credit period is gone: ending one now credits nothing.
  StartRemoteSession({.graphics = 0});
  TimeCredit(0);
  EXPECT_EQ(DoorSession.timeAdjust, 0);
}

}  // namespace
}  // namespace dex::testing
