#include "kit/session.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "drivers/com.h"
#include "kit/console.h"
#include "kit/key.h"
#include "tests/support/kit_fixture.h"

namespace dex::testing {
namespace {

class SessionTest : public KitTest {};

// Nothing of a session outlives its objects: a console made afresh (as each test's are) holds an
// empty session record and no open credit period, whatever another console holds.
TEST_F(SessionTest, FreshObjectsHoldAnEmptySessionAndNoOpenCreditPeriod) {
  StartRemoteSession({.graphics = 0});
  DoorSession.timeAdjust = 7;
  TimeCredit(1);  // an open credit period
  platform().Advance(120000);

  KitObjects fresh;
  DoorSessionRecord& s = fresh.console.DoorSession;
  EXPECT_EQ(s.timeAdjust, 0);
  EXPECT_EQ(s.userName, "");
  EXPECT_EQ(s.crlf, "");
  EXPECT_EQ(s.local, 0);

  // The credit period is the other console's: ending one on the fresh console credits nothing.
  s.local = 1;
  s.timeLimit = 60;
  fresh.platform.Advance(120000);
  fresh.console.TimeCredit(0);
  EXPECT_EQ(s.timeAdjust, 0);
  // ... and the first console's period goes on to its end.
  TimeCredit(0);
  EXPECT_EQ(DoorSession.timeAdjust, 9);
}

// Where the inactivity guard runs decides what happens to a key that waits after a long silence,
// and whether silence matters at all.
TEST_F(SessionTest, EachWaitRunsTheInactivityGuardWhereItsLoopDoes) {
  struct Case {
    InactivityCheck check;
    bool keyWaitsAlready;  // else it comes after 300 s
    int ended;             // RunToEnd's result: 0 ended by the guard, -1 the key came back
    int64_t clock;         // when the wait was over, from its start
  };
  const Case cases[] = {
      {InactivityCheck::kBeforeEachPoll, true, 0, 250000 + 2000},
      {InactivityCheck::kAfterEmptyPoll, true, -1, 250000},
      {InactivityCheck::kNone, true, -1, 250000},
      {InactivityCheck::kBeforeEachPoll, false, 0, 241000 + 2000},
      {InactivityCheck::kAfterEmptyPoll, false, 0, 241000 + 2000},
      {InactivityCheck::kNone, false, -1, 300000},
  };
  for (const Case& c : cases) {
    StartRemoteSession();
    platform().line->timed.clear();          // a key the previous case did not wait for
    const int64_t start = platform().clock;  // the wait starts as the silence does
    if (c.keyWaitsAlready) {
      platform().Advance(250000);
      platform().CallerSends("y");
    } else {
      platform().CallerSendsAt(start + 300000, "y");
    }
    Key key;
    EXPECT_EQ(RunToEnd([&] { key = AwaitKey(c.check); }), c.ended) << static_cast<int>(c.check);
    EXPECT_EQ(platform().clock - start, c.clock) << static_cast<int>(c.check);
    EXPECT_EQ(key, c.ended == -1 ? Key::Char('Y') : Key::None());  // GetKey's upper-casing
  }
}

TEST_F(SessionTest, KeysThatAreNotTakenAreDropped) {
  StartRemoteSession();
  platform().CallerSends("x1q");
  platform().CallerSendsAt(5000, "2");
  EXPECT_EQ(
      AwaitKey(InactivityCheck::kNone, [](const Key& key) { return key.Is('2') || key.Is('Q'); }),
      Key::Char('Q'));
  EXPECT_EQ(AwaitKey(InactivityCheck::kNone, [](const Key& key) { return key.Is('2'); }),
            Key::Char('2'));
  EXPECT_EQ(platform().clock, 5000);
  EXPECT_EQ(line().ComInputEmpty(), 1);  // the 1 went with the Q's wait
}

// A caller's terminal that pads with NULs: each NUL is passed over at once, never taken for
// "no key" followed by a second's wait while the area code already waits behind it.
TEST_F(SessionTest, NulBytesNeverCostAWait) {
  StartRemoteSession();
  platform().CallerSends(std::string(245, '\0') + "212\r\0" + std::string(3, '\0') + "1\r");
  std::string first = "   ", second = "   ";
  LineInput(first);
  LineInput(second);
  EXPECT_EQ(first, "212");
  EXPECT_EQ(second, "1");
  EXPECT_EQ(platform().waitedMillis, 0);
  EXPECT_EQ(platform().clock, 0);
  // Bytes already in the ring end the wait at once; an empty ring waits.
  platform().CallerSends(std::string("\0\0x", 3));
  EXPECT_EQ(GetKey(), Key::Char('X'));
  platform().CallerSends(std::string(1, '\0'));
  EXPECT_EQ(GetKey(), Key::None());
  PollWait();
  EXPECT_EQ(platform().waitedMillis, 1000);
}

TEST_F(SessionTest, AwaitInputWaitsBetweenEmptyPolls) {
  StartRemoteSession();
  platform().CallerSendsAt(3000, "z");
  int polls = 0;
  session().AwaitInput([&] {
    ++polls;
    return line().ComInputEmpty() == 0;
  });
  EXPECT_EQ(platform().clock, 3000);
  EXPECT_GE(platform().waits, 1);
  EXPECT_EQ(polls, platform().waits + 1);
}

// With a line that gathers its writes, as the real lines do, everything printed before a wait
// (for a key, a timed wait, the sysop's shell) has reached the caller when the wait begins.
TEST_F(SessionTest, EverythingPrintedHasLeftWhenAWaitBegins) {
  struct Case {
    const char* name;
    std::function<void()> wait;
    std::string lastBytes;  // what the caller has received last when the wait begins
  };
  const Case cases[] = {
      {"a key", [&] { AwaitKey(); }, "Choice: \a\x1b[0;1;33m"},
      {"a timed wait", [&] { WaitSeconds(1); }, "Choice: \a\x1b[0;1;33m"},
      {"the shell", [&] { session().DosShell(); }, "Please Wait ...\r\n\a"},
  };
  for (const Case& c : cases) {
    platform().gatherWrites = true;
    StartRemoteSession();
    const std::size_t before = platform().CallerReceived().size();
    PrintText("Please Enter Your Choice: ", 1, 0);
    PrintColour("\x1b[0;1;33m");
    EXPECT_EQ(platform().CallerReceived().size(), before) << c.name;  // gathered so far
    platform().receivedAtWaits.clear();
    platform().CallerSendsAt(platform().clock + 3000, "x");
    c.wait();
    ASSERT_FALSE(platform().receivedAtWaits.empty()) << c.name;
    const std::string atWait =
        platform().CallerReceived().substr(0, platform().receivedAtWaits.front());
    ASSERT_GE(atWait.size(), c.lastBytes.size()) << c.name;
    EXPECT_EQ(atWait.substr(atWait.size() - c.lastBytes.size()), c.lastBytes) << c.name;
    EXPECT_NE(atWait.find("Please Enter Your Choice: \a", before), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace dex::testing
