#include "kit/console.h"

#include <gtest/gtest.h>

#include "base/colours.h"
#include "drivers/com.h"
#include "drivers/keyboard.h"
#include "drivers/keys.h"
#include "drivers/screen.h"
#include "kit/session.h"
#include "kit/status_line.h"
#include "tests/support/kit_fixture.h"

namespace dex::testing {
namespace {

class ConsoleTest : public KitTest {};

TEST_F(ConsoleTest, ColourIsSkippedEntirelyWithoutGraphics) {
  StartRemoteSession({.graphics = 0});
  uint64_t before = LocalScreen().version();
  PrintColour(kBrightRed);
  EXPECT_EQ(TakeReceived(), "");
  EXPECT_EQ(LocalScreen().version(), before);
  EXPECT_EQ(LocalScreen().currentAttribute(), kBlankAttribute);

  DoorSession.graphics = 1;  // the colour toggle is read afresh
  PrintColour(kBrightRed);
  EXPECT_EQ(TakeReceived(), "\x1b[0;1;31m");
  EXPECT_EQ(LocalScreen().currentAttribute(), 0x0C);  // bright red on the local screen too
}

TEST_F(ConsoleTest, BellComesAfterTheLineBreakAndOnlyToTheCaller) {
  StartRemoteSession();
  PrintText("Hello", 1, 1);
  EXPECT_EQ(TakeReceived(), "Hello\r\n\x07");
  EXPECT_EQ(Row(0), "Hello");
  EXPECT_EQ(CursorGet(), 1 * 256 + 0);

  PrintText("No break", 1, 0);
  EXPECT_EQ(TakeReceived(), "No break\x07");
  PrintText("Quiet", 0, 1);
  EXPECT_EQ(TakeReceived(), "Quiet\r\n");
}

TEST_F(ConsoleTest, LocalSessionWritesTextAndBreakButNoBell) {
  StartLocalSession({.node = 0});
  PrintText("Hello", 1, 1);
  EXPECT_EQ(Row(0), "Hello");
  EXPECT_EQ(CursorGet(), 1 * 256 + 0);
  EXPECT_EQ(platform().CallerReceived(), "");
  EXPECT_EQ(LocalScreen().At(0, 5).ch, ' ');  // no bell glyph either
}

// The carrier-loss exit relies on this: once it has made the session local, its message stays
// on the local screen.
TEST_F(ConsoleTest, ConsoleWriteReadsTheLocalFlagAtEveryCall) {
  StartRemoteSession();
  TakeReceived();
  ConsoleWrite("a");
  DoorSession.local = 1;
  ConsoleWrite("b");
  ConsoleWrite("");
  DoorSession.local = 0;
  ConsoleWrite("c");
  EXPECT_EQ(TakeReceived(), "ac");
  EXPECT_EQ(Row(0), "abc");
}

TEST_F(ConsoleTest, NewLinesGivesAtLeastOneBreakAndCountsEach) {
  StartRemoteSession();
  struct Case {
    int count;
    int breaks;
  };
  for (Case c : {Case{0, 1}, Case{-3, 1}, Case{1, 1}, Case{3, 3}}) {
    DoorSession.lineCount = 0;
    NewLines(c.count);
    EXPECT_EQ(TakeReceived(), Repeat("\r\n", c.breaks)) << c.count;
    EXPECT_EQ(DoorSession.lineCount, c.breaks) << c.count;
  }
}

TEST_F(ConsoleTest, BackspaceWritesAtLeastOneErase) {
  StartRemoteSession();
  Backspace(0);
  EXPECT_EQ(TakeReceived(), "\b \b");
  Backspace(3);
  EXPECT_EQ(TakeReceived(), "\b \b\b \b\b \b");
}

TEST_F(ConsoleTest, ClearScreenClearsTheWindowLocallyAndSendsTheClearToThePortOnly) {
  struct Case {
    bool local;
    int16_t graphics;
    std::string sent;
  };
  for (const Case& c : {Case{true, 1, ""}, Case{false, 1, "\x1b[2J"}, Case{false, 0, "\x0c"}}) {
    LocalScreen().Reset();
    if (c.local) {
      StartLocalSession({.node = 0, .graphics = c.graphics});
    } else {
      StartRemoteSession({.graphics = c.graphics});
    }
    TakeReceived();
    ShowStatusLine(0);
    std::string statusTop = Row(23), statusBottom = Row(24);
    ConsoleWrite("window text\r\nmore");
    TakeReceived();
    ClearScreen();
    EXPECT_EQ(TakeReceived(), c.sent);
    for (int row = 0; row <= kWindowLastRow; ++row)
      EXPECT_EQ(Row(row), "") << row;
    EXPECT_EQ(Row(23), statusTop);
    EXPECT_EQ(Row(24), statusBottom);
    EXPECT_EQ(LocalScreen().At(23, 0).attr, 0x70);
    EXPECT_EQ(CursorGet(), 0);
  }
}

TEST_F(ConsoleTest, CallerLettersAreUpperCasedOutsideChatOnly) {
  StartRemoteSession();
  platform().CallerSends("a");
  EXPECT_EQ(GetKey(), 65);
  DoorSession.chatActive = 1;
  platform().CallerSends("a");
  EXPECT_EQ(GetKey(), 97);
}

TEST_F(ConsoleTest, CallerByteComesFirstAndTheLocalKeyWaits) {
  StartRemoteSession();
  platform().CallerSends("x");
  platform().SysopTypes("q");
  EXPECT_EQ(GetKey(), 'X');
  EXPECT_NE(KeyPeek(), 0);
  EXPECT_EQ(GetKey(), 'Q');
  EXPECT_EQ(GetKey(), 0);
}

TEST_F(ConsoleTest, CallerNulIsNoKey) {
  StartRemoteSession();
  platform().CallerSends(std::string(1, '\0'));
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(ComInputEmpty(), 1);  // consumed
}

TEST_F(ConsoleTest, LocalSessionDoesNotReadTheLine) {
  StartLocalSession({.node = 0});
  platform().CallerSends("z");
  EXPECT_EQ(GetKey(), 0);
}

TEST_F(ConsoleTest, SysopKeysGiveTheirResults) {
  StartRemoteSession();
  struct Case {
    int word;
    int result;
    const char* name;
  };
  const Case cases[] = {
      {BiosWordOfChar(27), 27, "Esc"},        {SysopKey(kKeyCtrlF10), kKeyCtrlF10, "Ctrl-F10"},
      {SysopKey(kKeyF1), kKeyF1, "F1"},       {SysopKey(kKeyPgUp), kKeyPgUp, "PgUp"},
      {SysopKey(kKeyLeft), kKeyLeft, "Left"}, {BiosWordOfChar('b'), 'B', "letter"},
      {BiosWordOfChar('7'), '7', "digit"},    {BiosWordOfChar(13), 13, "Enter"},
  };
  for (const Case& c : cases) {
    platform().SysopPresses(c.word);
    EXPECT_EQ(GetKey(), c.result) << c.name;
  }
  DoorSession.chatActive = 1;
  platform().SysopPresses(BiosWordOfChar('b'));
  EXPECT_EQ(GetKey(), 'b');
  EXPECT_EQ(TakeReceived(), "");
}

TEST_F(ConsoleTest, StatusPageKeysRedrawTheRowsAndReturnMinusTwo) {
  StartRemoteSession();
  ShowStatusLine(0);
  platform().SysopPresses(SysopKey(kKeyEnd));
  EXPECT_EQ(GetKey(), -2);
  EXPECT_EQ(DoorSession.statusMainShown, 0);
  EXPECT_NE(Row(23).find("[F5] = Dos Shell"), std::string::npos);
  platform().SysopPresses(SysopKey(kKeyPgDn));
  EXPECT_EQ(GetKey(), -2);
  EXPECT_NE(Row(24).find("Pwrd : ************"), std::string::npos);
  platform().SysopPresses(SysopKey(kKeyHome));
  EXPECT_EQ(GetKey(), -2);
  EXPECT_EQ(DoorSession.statusMainShown, 1);
  EXPECT_EQ(Row(23).substr(0, 10), " 1 ( 2400)");
  EXPECT_EQ(TakeReceived(), "");
}

TEST_F(ConsoleTest, UpAndDownAdjustTimeWithoutRedrawing) {
  StartRemoteSession();
  ShowStatusLine(0);
  uint64_t before = LocalScreen().version();
  platform().SysopPresses(SysopKey(kKeyUp));
  EXPECT_EQ(GetKey(), 0);
  platform().SysopPresses(SysopKey(kKeyUp));
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(DoorSession.timeAdjust, 10);
  EXPECT_EQ(LocalScreen().version(), before);
  platform().SysopPresses(SysopKey(kKeyDown));
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(DoorSession.timeAdjust, 5);
  EXPECT_EQ(TakeReceived(), "");
}

TEST_F(ConsoleTest, F10DuringChatReturnsZeroAndStartsNothing) {
  StartRemoteSession();
  DoorSession.chatActive = 1;
  platform().SysopPresses(SysopKey(kKeyF10));
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(TakeReceived(), "");
}

TEST_F(ConsoleTest, F8ThrowsTheCallerBack) {
  StartRemoteSession();
  platform().SysopPresses(SysopKey(kKeyF8));
  EXPECT_EQ(RunToEnd([] { GetKey(); }), 0);
  EXPECT_EQ(TakeReceived(), screens::kReturningToTheBbs + screens::ReturningTo("TEST BOARD"));
  EXPECT_GE(platform().clock, 2000);
  EXPECT_FALSE(ComIsOpen());
}

// The caller cannot reach the sysop's functions: the bytes of function keys are characters.
TEST_F(ConsoleTest, CallerFunctionKeySequencesAreCallerKeysOnly) {
  StartRemoteSession();
  const std::string statusRows = LocalScreen().RowText(23) + LocalScreen().RowText(24);
  platform().CallerSends("\x1b[15~\x1b[19~\x1b[21~\x1bOP\x1b[A\x1b[H\x1b[6~");
  // F5, F8, F10, F1, Up, Home and PgDn of the caller's terminal, each one key of its own.
  for (int key : {kCallerF1 + 4, kCallerF1 + 7, kCallerF1 + 9, kCallerF1, kCallerUp, kCallerHome,
                  kCallerPgDn}) {
    EXPECT_EQ(GetKey(), key);
  }
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(platform().shellsRun, 0);
  EXPECT_EQ(TakeReceived(), "");  // no shell notice, no chat greeting, no throw-back
  EXPECT_EQ(DoorSession.timeAdjust, 0);
  EXPECT_EQ(LocalScreen().RowText(23) + LocalScreen().RowText(24), statusRows);  // no page
}

TEST_F(ConsoleTest, WaitNoticesACallerWhoHungUp) {
  StartRemoteSession();
  platform().CallerHangsUp();
  EXPECT_EQ(RunToEnd([] { PollWait(); }), 0);
  EXPECT_EQ(DoorSession.local, 1);
  EXPECT_FALSE(ComIsOpen());
  EXPECT_EQ(Row(2), screens::kLostCarrierText);
  EXPECT_EQ(TakeReceived(), "");
}

TEST_F(ConsoleTest, WaitIsBoundedBySecondAndEndsEarlyForInput) {
  StartRemoteSession();
  PollWait();
  EXPECT_EQ(platform().clock, 1000);
  platform().CallerSendsAt(1300, "k");
  PollWait();
  EXPECT_EQ(platform().clock, 1300);
  EXPECT_EQ(GetKey(), 'K');
}

class TerminatingPlatform : public FakePlatform {
 public:
  bool TerminateSignalled() override { return true; }
};

TEST_F(ConsoleTest, TerminateRequestEndsThroughTheOrderlyExit) {
  StartRemoteSession();
  TerminatingPlatform terminating;
  terminating.line = platform().line;  // the same caller's line
  InstallPlatform(&terminating);
  int status = RunToEnd([] { PollWait(); });
  InstallPlatform(&platform());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TakeReceived(), screens::ReturningTo("TEST BOARD"));
}

TEST_F(ConsoleTest, TerminateRequestIsSeenByEveryPollNotOnlyByAWait) {
  StartRemoteSession();
  TerminatingPlatform terminating;
  terminating.line = platform().line;
  InstallPlatform(&terminating);
  int status = RunToEnd([] {
    for (int i = 0; i < 3; ++i)
      GetKey();  // a non-stop run polls between records and never waits
    ADD_FAILURE() << "GetKey went on after a request to end";
  });
  InstallPlatform(&platform());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TakeReceived(), screens::ReturningTo("TEST BOARD"));
}

}  // namespace
}  // namespace dex::testing
