/*
 * Runs the sysop's shell against a fake platform and checks what the caller, the local screen and
 * the session record are left with. A test queues a sysop key and sets a hook that plays the part
 * of the shell; nothing happens until GetKey takes the key and runs the hook inside that call. The
 * hook moves the fake clock, in milliseconds, or makes the caller type or hang up, so no real time
 * passes.
 */
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "drivers/com.h"
#include "drivers/keys.h"
#include "drivers/screen.h"
#include "kit/console.h"
#include "kit/key.h"
#include "kit/session.h"
#include "tests/support/kit_fixture.h"

namespace dex::testing {
namespace {

// Compared byte for byte with what DosShell prints, including the line break and bell that end
// each message.
const std::string kLeaving = "\r\n\r\nTHE SYSOP Has Exited To Dos, Please Wait ...\r\n\x07";
const std::string kBack = "\r\nI'm Back!\r\n\x07";

class ShellTest : public KitTest {
 protected:
  void SetUp() override { start_ = std::filesystem::current_path(); }
  // The working directory belongs to the whole process, so a test that fails halfway must not
  // leave later ones in another directory.
  void TearDown() override { std::filesystem::current_path(start_); }
  std::filesystem::path start_;
};

TEST_F(ShellTest, F5RunsTheShellAndComesBack) {
  StartRemoteSession({.graphics = 0});
  ConsoleWrite("menu text");
  TakeReceived();
  const std::string before = session().CurrentDirectory();
  // Starts at a value the clock cannot have here, so the later check for 0 also proves that the
  // hook ran.
  int64_t shellAt = -1;
  platform().onShell = [&](FakePlatform& p) {
    shellAt = p.clock;
    ASSERT_EQ(chdir("/"), 0);  // the sysop wanders off
    p.Advance(600000);         // for ten minutes
  };
  platform().SysopPresses(SysopKey(kKeyF5));
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kShellEnded));
  EXPECT_EQ(platform().shellsRun, 1);
  EXPECT_EQ(shellAt, 0);
  EXPECT_EQ(TakeReceived(), kLeaving + kBack);
  EXPECT_EQ(session().CurrentDirectory(), before);
  // 600000 ms in the shell is 10 minutes of credit, and 600 on the seconds clock: the activity
  // time is taken after the return, so the absence does not count as the caller's idleness.
  EXPECT_EQ(DoorSession.timeAdjust, 10);
  EXPECT_EQ(DoorSession.lastActivity, 600);
  // The whole screen was cleared and the main status page drawn again.
  EXPECT_EQ(Row(0), "");
  // The message begins with a line break, which moves it from the cleared top row to row 1.
  EXPECT_EQ(Row(1), "I'm Back!");
  EXPECT_EQ(Row(23).substr(0, 10), " 1 ( 2400)");
  EXPECT_EQ(DoorSession.statusMainShown, 1);
}

// Without DIALDEX_SHELL=on F5 runs nothing: the status rows say how to switch the shell on, the
// caller sees nothing, and the key is no key for the door.
TEST_F(ShellTest, F5WithTheShellOffOnlyTellsTheSysopHow) {
  StartRemoteSession({.graphics = 0});
  platform().shellEnabled = false;
  ShowStatusLine(0);
  ConsoleWrite("menu text");
  TakeReceived();
  platform().SysopPresses(SysopKey(kKeyF5));
  EXPECT_EQ(GetKey(), Key::None());
  EXPECT_EQ(platform().shellsRun, 0);
  EXPECT_EQ(TakeReceived(), "");
  // The text is still there because the refused key does not clear the screen.
  EXPECT_EQ(Row(0), "menu text");
  EXPECT_EQ(Row(23), " The sysop's shell (F5) is off: this terminal may be a caller's.");
  EXPECT_EQ(Row(24),
            " Set DIALDEX_SHELL=on where it is yours.      [Home] = the status line again");
  EXPECT_EQ(DoorSession.statusMainShown, 0);  // the clock does not write over the note
  EXPECT_EQ(DoorSession.timeAdjust, 0);
  platform().SysopPresses(SysopKey(kKeyHome));
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kStatusPageChanged));
  EXPECT_EQ(Row(23).substr(0, 10), " 1 ( 2400)");
}

TEST_F(ShellTest, WhatTheCallerTypedMeanwhileIsReadAfterwards) {
  StartRemoteSession({.graphics = 0});
  platform().onShell = [](FakePlatform& p) { p.CallerSends("2"); };
  platform().SysopPresses(SysopKey(kKeyF5));
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kShellEnded));
  EXPECT_EQ(GetKey(), Key::Char('2'));
}

TEST_F(ShellTest, CallerHangingUpDuringTheShellIsNoticedOnReturn) {
  StartRemoteSession({.graphics = 0});
  platform().onShell = [](FakePlatform& p) { p.CallerHangsUp(); };
  platform().SysopPresses(SysopKey(kKeyF5));
  TakeReceived();
  EXPECT_EQ(RunToEnd([&] { GetKey(); }), 0);
  // The farewell stands alone: the session ends before the return message can reach the caller.
  EXPECT_EQ(TakeReceived(), kLeaving);
  EXPECT_FALSE(line().ComIsOpen());
  EXPECT_EQ(Row(3), screens::kLostCarrierText);
}

TEST_F(ShellTest, TimeThatRanOutDuringTheShellIsNotCharged) {
  StartRemoteSession({.timeLimit = 10, .graphics = 0});
  platform().clock = 420000;
  platform().onShell = [](FakePlatform& p) { p.Advance(900000); };
  platform().SysopPresses(SysopKey(kKeyF5));
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kShellEnded));
  // 7 minutes were used before the shell and the clock then stands at 22; with 15 credited, 10 -
  // (22 - 15) leaves 3.
  EXPECT_EQ(DoorSession.minutesLeft, 3);
}

TEST_F(ShellTest, ShellNestedInChatGivesTheTimeBackOnce) {
  StartRemoteSession({.graphics = 0});
  platform().onShell = [](FakePlatform& p) { p.Advance(120000); };
  platform().SysopPresses(SysopKey(kKeyF10));
  platform().SysopPressesAt(60000, SysopKey(kKeyF5));
  platform().CallerSendsAt(240000, "\x1b");
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kChatEnded));
  EXPECT_EQ(platform().shellsRun, 1);
  // Crediting the whole chat and the shell separately would give 4 + 2 = 6.
  EXPECT_EQ(DoorSession.timeAdjust, 4);  // 1 chat + 2 shell + 1 chat
}

TEST_F(ShellTest, DirectoryTextIsAbsoluteAndAnEmptyOneIsNotRestored) {
  StartRemoteSession();
  const std::string here = session().CurrentDirectory();
  ASSERT_FALSE(here.empty());
  EXPECT_EQ(here.front(), '/');
  // An empty path returns early, which is what lets DosShell skip a directory it could not read.
  session().ChangeDirectory("");
  EXPECT_EQ(session().CurrentDirectory(), here);
  session().ChangeDirectory("/");
  EXPECT_EQ(session().CurrentDirectory(), "/");
  session().ChangeDirectory(here);
  EXPECT_EQ(session().CurrentDirectory(), here);
}

}  // namespace
}  // namespace dex::testing
