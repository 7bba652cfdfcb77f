/*
 * Checks the console's output, key input, waits and exits, mostly through the session's GetKey, as
 * a door uses them. The fake platform supplies the caller's bytes, the sysop's keys and a clock
 * that the tests can read. What the caller received and what stands on the local screen are
 * compared separately, since several functions reach only one of them. An exit from the session
 * does not return to its caller, so such calls run inside RunToEnd, which gives the exit status.
 * The last group replaces the platform with one that can report a request to end.
 */
#include "kit/console.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "base/colours.h"
#include "drivers/com.h"
#include "drivers/keys.h"
#include "drivers/receive_ring.h"
#include "drivers/screen.h"
#include "kit/key.h"
#include "kit/session.h"
#include "tests/support/kit_fixture.h"

namespace dex::testing {
namespace {

class ConsoleTest : public KitTest {};

TEST_F(ConsoleTest, ColourIsSkippedEntirelyWithoutGraphics) {
  StartRemoteSession({.graphics = 0});
  uint64_t before = screen().version();
  PrintColour(kBrightRed);
  EXPECT_EQ(TakeReceived(), "");
  // An unchanged version shows that the local screen was not touched either: PrintColour drops the
  // sequence before it reaches the sink.
  EXPECT_EQ(screen().version(), before);
  EXPECT_EQ(screen().currentAttribute(), kBlankAttribute);

  DoorSession.graphics = 1;  // the colour toggle is read afresh
  PrintColour(kBrightRed);
  EXPECT_EQ(TakeReceived(), "\x1b[0;1;31m");
  EXPECT_EQ(screen().currentAttribute(), 0x0C);  // bright red on the local screen too
}

TEST_F(ConsoleTest, BellComesAfterTheLineBreakAndOnlyToTheCaller) {
  StartRemoteSession();
  PrintText("Hello", 1, 1);
  EXPECT_EQ(TakeReceived(), "Hello\r\n\x07");
  EXPECT_EQ(Row(0), "Hello");
  // CursorGet packs the position as row * 256 + column, so this is row 1, column 0.
  EXPECT_EQ(screen().CursorGet(), 1 * 256 + 0);

  PrintText("No break", 1, 0);
  EXPECT_EQ(TakeReceived(), "No break\x07");
  PrintText("Quiet", 0, 1);
  EXPECT_EQ(TakeReceived(), "Quiet\r\n");
}

TEST_F(ConsoleTest, LocalSessionWritesTextAndBreakButNoBell) {
  // With local set, Bell returns before it sends anything, while the text and the break still go
  // to the screen.
  StartLocalSession({.node = 0});
  PrintText("Hello", 1, 1);
  EXPECT_EQ(Row(0), "Hello");
  EXPECT_EQ(screen().CursorGet(), 1 * 256 + 0);
  EXPECT_EQ(platform().CallerReceived(), "");
  EXPECT_EQ(screen().At(0, 5).ch, ' ');  // no bell glyph either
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
  // The b was written while local was set, so it is missing here but stands on the screen's row.
  EXPECT_EQ(TakeReceived(), "ac");
  EXPECT_EQ(Row(0), "abc");
}

TEST_F(ConsoleTest, NewLinesGivesAtLeastOneBreakAndCountsEach) {
  StartRemoteSession();
  struct Case {
    int count;
    int breaks;
  };
  // A count of 0 or -3 still gives one break. lineCount is cleared for each case so that it shows
  // that case's breaks alone.
  for (Case c : {Case{0, 1}, Case{-3, 1}, Case{1, 1}, Case{3, 3}}) {
    DoorSession.lineCount = 0;
    NewLines(c.count);
    EXPECT_EQ(TakeReceived(), Repeat("\r\n", c.breaks)) << c.count;
    EXPECT_EQ(DoorSession.lineCount, c.breaks) << c.count;
  }
}

TEST_F(ConsoleTest, BackspaceWritesAtLeastOneErase) {
  StartRemoteSession();
  // Counts below 1 are raised to 1. Each erase is back, blank, back, so a count of 3 sends nine
  // bytes.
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
  // A local session sends nothing, a caller with graphics gets the clear sequence, and one without
  // gets a form feed.
  for (const Case& c : {Case{true, 1, ""}, Case{false, 1, "\x1b[2J"}, Case{false, 0, "\x0c"}}) {
    screen().Reset();
    if (c.local) {
      StartLocalSession({.node = 0, .graphics = c.graphics});
    } else {
      StartRemoteSession({.graphics = c.graphics});
    }
    TakeReceived();
    ShowStatusLine(0);
    // The status rows are kept here to compare after the clear, which may empty only the window
    // above them.
    std::string statusTop = Row(23), statusBottom = Row(24);
    ConsoleWrite("window text\r\nmore");
    // Drops the window text, so that only what ClearScreen sends is left to compare.
    TakeReceived();
    ClearScreen();
    EXPECT_EQ(TakeReceived(), c.sent);
    for (int row = 0; row <= kWindowLastRow; ++row)
      EXPECT_EQ(Row(row), "") << row;
    EXPECT_EQ(Row(23), statusTop);
    EXPECT_EQ(Row(24), statusBottom);
    // The status rows keep their colour as well as their text.
    EXPECT_EQ(screen().At(23, 0).attr, 0x70);
    EXPECT_EQ(screen().CursorGet(), 0);
  }
}

TEST_F(ConsoleTest, CallerLettersAreUpperCasedOutsideChatOnly) {
  StartRemoteSession();
  platform().CallerSends("a");
  EXPECT_EQ(GetKey(), Key::Char(65));
  // Setting the flag by hand is enough: PollKey reads chatActive at each poll, and no chat has to
  // be running.
  DoorSession.chatActive = 1;
  platform().CallerSends("a");
  EXPECT_EQ(GetKey(), Key::Char(97));
}

TEST_F(ConsoleTest, CallerByteComesFirstAndTheLocalKeyWaits) {
  StartRemoteSession();
  platform().CallerSends("x");
  platform().SysopTypes("q");
  EXPECT_EQ(GetKey(), Key::Char('X'));
  // PollKey returns with the caller's byte without reading the keyboard, so the sysop's q is still
  // there for the next call.
  EXPECT_NE(console().KeyPeek(), 0);
  EXPECT_EQ(GetKey(), Key::Char('Q'));
  EXPECT_EQ(GetKey(), Key::None());
}

TEST_F(ConsoleTest, CallerNulIsNoKey) {
  StartRemoteSession();
  // Built by count, because a plain literal would stop at the NUL and send nothing.
  platform().CallerSends(std::string(1, '\0'));
  EXPECT_EQ(GetKey(), Key::None());
  EXPECT_EQ(line().ComInputEmpty(), 1);  // consumed
}

// The look between the pieces of a text file: the local key's character first, else the caller's
// oldest key, nothing taken.
TEST_F(ConsoleTest, PeekInputPrefersALocalKeyAndConsumesNothing) {
  StartRemoteSession();
  EXPECT_EQ(console().ComPeekInput(), 0);
  platform().CallerSends("a");
  EXPECT_EQ(console().ComPeekInput(), 'a');
  EXPECT_EQ(console().ComPeekInput(), 'a');
  // A local key hides the caller's waiting byte even when its own character code is 0:
  // ComPeekInput returns the low byte of the key word and does not go on to the line.
  platform().SysopPresses(SysopKey(kKeyF5));
  EXPECT_EQ(console().ComPeekInput(), 0);  // an extended key waits: its character code is 0
  EXPECT_EQ(platform().KeyboardRead(), SysopKey(kKeyF5));
  // The low byte of the word is the character code: 0x1C0D & 0xFF = 0x0D, which is 13.
  platform().SysopPresses(0x1C0D);  // Enter
  EXPECT_EQ(console().ComPeekInput(), 13);
  EXPECT_EQ(platform().KeyboardRead(), 0x1C0D);
  // The caller's byte is still in the ring after all the peeks and is taken only by this read.
  EXPECT_EQ(console().ComReadByte(), 'a');
  EXPECT_EQ(console().ComPeekInput(), 0);
}

TEST_F(ConsoleTest, BreakDisableIsNotedForTheSession) {
  EXPECT_FALSE(console().BreakIsDisabled());
  console().BreakDisable();
  EXPECT_TRUE(console().BreakIsDisabled());
}

TEST_F(ConsoleTest, LocalSessionDoesNotReadTheLine) {
  StartLocalSession({.node = 0});
  // The byte is there to be read, but PollKey asks the line only while local is 0.
  platform().CallerSends("z");
  EXPECT_EQ(GetKey(), Key::None());
}

TEST_F(ConsoleTest, SysopKeysGiveTheirResults) {
  StartRemoteSession();
  struct Case {
    int word;
    Key result;
    const char* name;
  };
  // Extended keys that no sysop's function takes come back as Key::Local with their code; words
  // that carry a character come back as Key::Char, letters in upper case.
  const Case cases[] = {
      {BiosWordOfChar(27), Key::Char(27), "Esc"},
      {SysopKey(kKeyCtrlF10), Key::Local(kKeyCtrlF10), "Ctrl-F10"},
      {SysopKey(kKeyF1), Key::Local(kKeyF1), "F1"},
      {SysopKey(kKeyPgUp), Key::Local(kKeyPgUp), "PgUp"},
      {SysopKey(kKeyLeft), Key::Local(kKeyLeft), "Left"},
      {BiosWordOfChar('b'), Key::Char('B'), "letter"},
      {BiosWordOfChar('7'), Key::Char('7'), "digit"},
      {BiosWordOfChar(13), Key::Char(13), "Enter"},
  };
  for (const Case& c : cases) {
    platform().SysopPresses(c.word);
    EXPECT_EQ(GetKey(), c.result) << c.name;
  }
  DoorSession.chatActive = 1;
  platform().SysopPresses(BiosWordOfChar('b'));
  EXPECT_EQ(GetKey(), Key::Char('b'));
  // None of these keys, in chat or out of it, sends the caller anything.
  EXPECT_EQ(TakeReceived(), "");
}

TEST_F(ConsoleTest, StatusPageKeysRedrawTheRowsAndReturnAStatusPageEvent) {
  StartRemoteSession();
  ShowStatusLine(0);
  platform().SysopPresses(SysopKey(kKeyEnd));
  // The key is served inside GetKey; the event tells the door that the rows have changed, and no
  // ordinary key is passed on.
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kStatusPageChanged));
  EXPECT_EQ(DoorSession.statusMainShown, 0);
  EXPECT_NE(Row(23).find("[F5] = Dos Shell"), std::string::npos);
  platform().SysopPresses(SysopKey(kKeyPgDn));
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kStatusPageChanged));
  EXPECT_NE(Row(24).find("Pwrd : ************"), std::string::npos);
  platform().SysopPresses(SysopKey(kKeyHome));
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kStatusPageChanged));
  EXPECT_EQ(DoorSession.statusMainShown, 1);
  EXPECT_EQ(Row(23).substr(0, 10), " 1 ( 2400)");
  // The pages are drawn on the local screen alone.
  EXPECT_EQ(TakeReceived(), "");
}

TEST_F(ConsoleTest, UpAndDownAdjustTimeWithoutRedrawing) {
  StartRemoteSession();
  ShowStatusLine(0);
  uint64_t before = screen().version();
  platform().SysopPresses(SysopKey(kKeyUp));
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kTimeChanged));
  platform().SysopPresses(SysopKey(kKeyUp));
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kTimeChanged));
  // Each press moves the adjustment by 5: two Ups make 10, and the Down below brings it to 5.
  EXPECT_EQ(DoorSession.timeAdjust, 10);
  // The version has not moved, so the key itself draws nothing on the status rows.
  EXPECT_EQ(screen().version(), before);
  platform().SysopPresses(SysopKey(kKeyDown));
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kTimeChanged));
  EXPECT_EQ(DoorSession.timeAdjust, 5);
  EXPECT_EQ(TakeReceived(), "");
}

TEST_F(ConsoleTest, F10DuringChatReturnsNoKeyAndStartsNothing) {
  StartRemoteSession();
  // Only the flag is set and no chat loop runs, so a greeting sent here could come only from F10
  // starting a second chat.
  DoorSession.chatActive = 1;
  platform().SysopPresses(SysopKey(kKeyF10));
  EXPECT_EQ(GetKey(), Key::None());
  EXPECT_EQ(TakeReceived(), "");
}

TEST_F(ConsoleTest, F8ThrowsTheCallerBack) {
  StartRemoteSession();
  platform().SysopPresses(SysopKey(kKeyF8));
  // GetKey does not return from F8; the exit status comes from the session's end.
  EXPECT_EQ(RunToEnd([&] { GetKey(); }), 0);
  EXPECT_EQ(TakeReceived(), screens::kReturningToTheBbs + screens::ReturningTo("TEST BOARD"));
  // The throw-back takes at least two seconds of the platform's clock before the session is over.
  EXPECT_GE(platform().clock, 2000);
  EXPECT_FALSE(line().ComIsOpen());
}

// The caller cannot reach the sysop's functions: the bytes of function keys are characters.
TEST_F(ConsoleTest, CallerFunctionKeySequencesAreCallerKeysOnly) {
  StartRemoteSession();
  const std::string statusRows = screen().RowText(23) + screen().RowText(24);
  // All seven sequences arrive in one burst, so the input has to find where each key ends. Most of
  // them have a sysop's function under the same key on the local keyboard, and the checks below
  // look for the trace each function would leave.
  platform().CallerSends("\x1b[15~\x1b[19~\x1b[21~\x1bOP\x1b[A\x1b[H\x1b[6~");
  // F5, F8, F10, F1, Up, Home and PgDn of the caller's terminal, each one key of its own.
  for (CallerKey key : {CallerKey::kF5, CallerKey::kF8, CallerKey::kF10, CallerKey::kF1,
                        CallerKey::kUp, CallerKey::kHome, CallerKey::kPgDn}) {
    EXPECT_EQ(GetKey(), Key::Caller(key));
  }
  // No byte of a sequence is left over to be read as a character.
  EXPECT_EQ(GetKey(), Key::None());
  EXPECT_EQ(platform().shellsRun, 0);
  EXPECT_EQ(TakeReceived(), "");  // no shell notice, no chat greeting, no throw-back
  EXPECT_EQ(DoorSession.timeAdjust, 0);
  EXPECT_EQ(screen().RowText(23) + screen().RowText(24), statusRows);  // no page
}

TEST_F(ConsoleTest, WaitNoticesACallerWhoHungUp) {
  StartRemoteSession();
  platform().CallerHangsUp();
  // PollWait looks at the carrier before it waits, so a hang-up that has already happened ends the
  // session at once.
  EXPECT_EQ(RunToEnd([&] { PollWait(); }), 0);
  EXPECT_EQ(DoorSession.local, 1);
  EXPECT_FALSE(line().ComIsOpen());
  EXPECT_EQ(Row(2), screens::kLostCarrierText);
  // LostCarrier sets local before it writes, which keeps its message off the line.
  EXPECT_EQ(TakeReceived(), "");
}

TEST_F(ConsoleTest, WaitIsBoundedBySecondAndEndsEarlyForInput) {
  StartRemoteSession();
  PollWait();
  // With nothing to end it, the wait lasts its default of 1000 milliseconds.
  EXPECT_EQ(platform().clock, 1000);
  platform().CallerSendsAt(1300, "k");
  PollWait();
  // The key at 1300 ends the second wait, which would otherwise have lasted until 2000. The wait
  // does not take the key: GetKey below still gets it.
  EXPECT_EQ(platform().clock, 1300);
  EXPECT_EQ(GetKey(), Key::Char('K'));
}

// A platform on which SIGTERM (the board's request to end) has come once `terminate` is set.
class TerminatingPlatform : public FakePlatform {
 public:
  // Stays set once a test has set it, so every later look at the signal sees the request.
  bool terminate = false;
  bool TerminateSignalled() override { return terminate; }
};

class TerminateTest : public KitTest {
 protected:
  TerminateTest() : KitTest(std::make_unique<TerminatingPlatform>()) {}
  // The cast holds only because the constructor above handed the fixture a TerminatingPlatform.
  void RequestEnd() { static_cast<TerminatingPlatform&>(platform()).terminate = true; }
};

TEST_F(TerminateTest, TerminateRequestEndsThroughTheOrderlyExit) {
  StartRemoteSession();
  RequestEnd();
  EXPECT_EQ(RunToEnd([&] { PollWait(); }), 0);
  // Only the goodbye is sent; the notice that F8 puts before it is absent.
  EXPECT_EQ(TakeReceived(), screens::ReturningTo("TEST BOARD"));
}

// A caller who never stops sending keeps no loop of the chat from looking at a request to end: the
// chat ends between bursts, long before the flood is read.
TEST_F(TerminateTest, AChatUnderAFloodOfKeysStillEndsAtARequestToEnd) {
  StartRemoteSession();
  // 8 << 20 is 8388608 bytes, so a chat that read until the line was empty would echo them all
  // before it looked at the request.
  platform().CallerSends(std::string(8 << 20, 'a'));
  RequestEnd();
  // The chat is entered directly, because a GetKey that waited for F10 would see the request at
  // its own poll and end the session before any chat began.
  EXPECT_EQ(RunToEnd([&] { session().SysopChat(); }), 0);
  const std::string received = TakeReceived();
  EXPECT_NE(received.find(screens::ReturningTo("TEST BOARD")), std::string::npos);
  // One burst (what the ring holds) is shown, then the request is seen.
  const auto echoed = std::count(received.begin(), received.end(), 'a');
  EXPECT_GT(echoed, 0);
  // ServeChatSides takes at most kRingSize bytes a turn, and SysopChat looks at the request after
  // each turn.
  EXPECT_LE(echoed, kRingSize);
}

TEST_F(TerminateTest, TerminateRequestIsSeenByEveryPollNotOnlyByAWait) {
  StartRemoteSession();
  RequestEnd();
  int status = RunToEnd([&] {
    for (int i = 0; i < 3; ++i)
      GetKey();  // a non-stop run polls between records and never waits
    // Reached only if three polls return normally; the first one should already leave through
    // ReturnToBoard.
    ADD_FAILURE() << "GetKey went on after a request to end";
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TakeReceived(), screens::ReturningTo("TEST BOARD"));
}

}  // namespace
}  // namespace dex::testing
