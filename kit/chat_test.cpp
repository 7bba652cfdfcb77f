/*
 * Plays the sysop's chat against a fake platform and checks what the two sides see. Keys and bytes
 * are scheduled on the platform's clock beforehand, because the GetKey call that takes F10 runs
 * the whole chat and comes back only when it has ended. The tests then compare the bytes the
 * caller received, the local screen's rows, the clock and the fields of DoorSession. Sessions that
 * end inside the chat never return from GetKey and go through RunToEnd instead.
 */
#include <gtest/gtest.h>

#include "drivers/com.h"
#include "drivers/keys.h"
#include "kit/console.h"
#include "kit/guards.h"
#include "kit/key.h"
#include "kit/session.h"
#include "tests/support/kit_fixture.h"

namespace dex::testing {
namespace {

class ChatTest : public KitTest {
 protected:
  // The sysop presses F10 at the start; the caller's burst arrives a second later.
  std::string ChatWithBurst(const std::string& burst,
                            const SessionOptions& options = {.graphics = 0}) {
    StartRemoteSession(options);
    // Emptied here so that the text returned at the end is the chat's alone, from the greeting on.
    TakeReceived();
    platform().SysopPresses(SysopKey(kKeyF10));
    // The burst has to end in Esc or Ctrl-X: nothing else is scheduled that would end the chat.
    platform().CallerSendsAt(platform().clock + 1000, burst);
    EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kChatEnded));
    EXPECT_EQ(DoorSession.chatActive, 0);
    return TakeReceived();
  }
};

TEST_F(ChatTest, SpaceAfterAFullLineStartsTheNextLine) {
  // After 76 letters chatColumn_ is 76, so ChatChar turns the space into Enter: the caller gets a
  // line break and no blank.
  EXPECT_EQ(ChatWithBurst(std::string(76, 'a') + " b\x1b"),
            screens::kChatGreetingPlain + std::string(76, 'a') + "\r\nb");
}

TEST_F(ChatTest, WordTypedAtTheEndOfALineMovesToTheNext) {
  const std::string line = std::string(72, 'x') + " wor";
  ASSERT_EQ(line.size(), 76u);
  // The l makes the word four letters long and wordPos_ 5, so WrapWord erases four cells, the
  // three letters already shown and the blank before them, and writes the whole word after the
  // break.
  EXPECT_EQ(ChatWithBurst(line + "l\x1b"),
            screens::kChatGreetingPlain + line + Repeat("\b \b", 4) + "\r\nworl");
  EXPECT_EQ(DoorSession.lineCount, 2);  // the greeting's break and the wrap
}

TEST_F(ChatTest, LineWithoutASpaceWrapsItsLastCharacter) {
  // With no space typed wordPos_ is still 0 at the 77th character, which is then stored alone and
  // sets wordPos_ to 2; WrapWord erases wordPos_ - 1 = 1 cell.
  EXPECT_EQ(ChatWithBurst(std::string(77, 'c') + "\x1b"),
            screens::kChatGreetingPlain + std::string(76, 'c') + "\b \b\r\nc");
}

TEST_F(ChatTest, WrappedWordKeepsCollectingOnTheNewLine) {
  // After the wrap the next line holds "worl"; typing goes on there.
  const std::string line = std::string(72, 'x') + " wor";
  // The wrap leaves wordPos_ at 0, so the d is written straight after the moved word, and the next
  // space starts collecting again.
  EXPECT_EQ(ChatWithBurst(line + "ld ok\x1b"),
            screens::kChatGreetingPlain + line + Repeat("\b \b", 4) + "\r\nworld ok");
}

TEST_F(ChatTest, BackspaceErasesWithinTheLineOnly) {
  // The first and third backspaces come at column 0 and send nothing; 0x7F passes as a chat key
  // and erases like Backspace.
  EXPECT_EQ(ChatWithBurst("\bq\b\b"
                          "xy\x7f\x1b"),
            screens::kChatGreetingPlain + "q\b \bxy\b \b");
}

TEST_F(ChatTest, EnterEndsTheLineAndLettersKeepTheirCase) {
  EXPECT_EQ(ChatWithBurst("aB\rcD\x1b"), screens::kChatGreetingPlain + "aB\r\ncD");
}

TEST_F(ChatTest, LineBreaksWithoutPageStopsKeepTheCallersNextCharacters) {
  // With no page length every line break is a page end; the chat text after it stays.
  EXPECT_EQ(ChatWithBurst("ab\rcd\x1b", {.graphics = 0, .pageLength = 0}),
            screens::kChatGreetingPlain + "ab\r\ncd");
  EXPECT_EQ(ChatWithBurst("ab\rcd\x1b", {.graphics = 0, .pageLength = 1}),
            screens::kChatGreetingPlain + "ab\r\ncd");
}

TEST_F(ChatTest, ControlBytesAreNotShown) {
  // Bytes 1, 7 and 9 fail IsChatKey and are dropped; 0x18 is Ctrl-X, which ends the chat.
  EXPECT_EQ(ChatWithBurst("a\x01\x07\tb\x18"), screens::kChatGreetingPlain + "ab");
}

TEST_F(ChatTest, CallerEscEndsChatOnlyAsTheLastByteOfABurst) {
  StartRemoteSession({.graphics = 0});
  TakeReceived();
  platform().SysopPresses(SysopKey(kKeyF10));
  // The h and i overwrite the Esc in chatKey_ before the loop looks at it, so the chat goes on
  // until the Ctrl-X at 5000.
  platform().CallerSendsAt(1000, "\x1bhi");
  platform().CallerSendsAt(5000, "!\x18");
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kChatEnded));
  EXPECT_EQ(platform().clock, 5000);
  EXPECT_EQ(TakeReceived(), screens::kChatGreetingPlain + "hi!");
}

TEST_F(ChatTest, PaddingNulsAfterTheCallersCtrlXStillEndTheChat) {
  // The explicit length 5 keeps the two NULs in the string. If they reached the ring, chatKey_
  // would end as 0 and the chat would go on.
  EXPECT_EQ(ChatWithBurst(std::string("hi\x18\0\0", 5)), screens::kChatGreetingPlain + "hi");
}

TEST_F(ChatTest, ColoursTellWhoTyped) {
  StartRemoteSession();
  TakeReceived();
  platform().SysopPresses(SysopKey(kKeyF10));
  platform().CallerSendsAt(1000, "yo");
  platform().SysopPressesAt(2000, BiosWordOfChar('H'));
  platform().SysopPressesAt(2000, BiosWordOfChar('i'));
  platform().SysopPressesAt(3000, BiosWordOfChar(27));
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kChatEnded));
  // The colour is sent once a turn, before the keys are read: the H and i share one green, and the
  // Esc brings a second one with no text after it.
  EXPECT_EQ(TakeReceived(), kBrightCyan + screens::kChatGreetingPlain + kBrightWhite + "yo" +
                                kBrightGreen + "Hi" + kBrightGreen + kBrightYellow);
  EXPECT_EQ(platform().clock, 3000);
}

TEST_F(ChatTest, SysopCtrlXEndsChatAndF10InChatDoesNothing) {
  StartRemoteSession({.graphics = 0});
  TakeReceived();
  platform().SysopPresses(SysopKey(kKeyF10));
  platform().SysopPressesAt(1000, SysopKey(kKeyF10));
  platform().SysopPressesAt(1000, BiosWordOfChar('k'));
  platform().SysopPressesAt(1000, BiosWordOfChar(24));
  platform().SysopPressesAt(1000, BiosWordOfChar('z'));  // after the chat: for the door
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kChatEnded));
  EXPECT_EQ(TakeReceived(), screens::kChatGreetingPlain + "k");
  // Ctrl-X leaves the key loop at once, so the z stays in the keyboard; it is upper-cased because
  // chatActive is 0 again.
  EXPECT_EQ(GetKey(), Key::Char('Z'));
}

TEST_F(ChatTest, LocalSessionChatsWithTheSysopAlone) {
  StartLocalSession({.node = 0, .graphics = 0});
  platform().SysopPresses(SysopKey(kKeyF10));
  platform().SysopPressesAt(1000, BiosWordOfChar('o'));
  platform().SysopPressesAt(1000, BiosWordOfChar('k'));
  platform().SysopPressesAt(1000, BiosWordOfChar(27));
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kChatEnded));
  EXPECT_EQ(Row(2), "Hi, This is THE SYSOP");
  EXPECT_EQ(Row(4), "ok");
  EXPECT_EQ(platform().CallerReceived(), "");
}

TEST_F(ChatTest, ChatTimeIsGivenBack) {
  struct Case {
    int64_t chatMillis;
    int16_t credited;
  };
  // A chat of 40 seconds gives back one minute and one of 20 seconds none.
  for (Case c : {Case{40000, 1}, Case{20000, 0}, Case{600000, 10}}) {
    // The clock goes back to 0 so that the time of the Esc is also the length of the chat.
    platform().clock = 0;
    StartRemoteSession({.graphics = 0});
    platform().SysopPresses(SysopKey(kKeyF10));
    platform().CallerSendsAt(c.chatMillis, "\x1b");
    EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kChatEnded));
    EXPECT_EQ(DoorSession.timeAdjust, c.credited) << c.chatMillis;
    EXPECT_EQ(DoorSession.lastActivity, c.chatMillis / 1000);
  }
}

TEST_F(ChatTest, LimitIsNotCheckedDuringChatAndTheChatIsNotCharged) {
  StartRemoteSession({.timeLimit = 10, .graphics = 0});
  platform().clock = 420000;  // 3 minutes left
  platform().SysopPresses(SysopKey(kKeyF10));
  platform().CallerSendsAt(1020000, "\x1b");  // a 10-minute chat
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kChatEnded));
  // 17 of the 10 minutes have passed, but 10 are credited: 10 + 10 - 17 = 3. The credit has to be
  // booked before the time check that follows the chat, or that check would end the session.
  EXPECT_EQ(DoorSession.minutesLeft, 3);
  EXPECT_EQ(TakeReceived().find("Expired"), std::string::npos);
}

TEST_F(ChatTest, CallerHangingUpDuringChatEndsThroughLostCarrier) {
  StartRemoteSession({.graphics = 0});
  platform().SysopPresses(SysopKey(kKeyF10));
  platform().CallerSendsAt(1000, "hello");
  platform().CallerHangsUpAt(3000);
  EXPECT_EQ(RunToEnd([&] { GetKey(); }), 0);
  EXPECT_EQ(platform().clock, 3000);
  EXPECT_EQ(DoorSession.local, 1);
  EXPECT_FALSE(line().ComIsOpen());
  // LostCarrier makes the session local first, so its message is on the local screen, below the
  // chat's text.
  EXPECT_EQ(Row(6), screens::kLostCarrierText);
}

TEST_F(ChatTest, F8DuringChatThrowsTheCallerBack) {
  StartRemoteSession({.graphics = 0});
  platform().SysopPresses(SysopKey(kKeyF10));
  // Inside the chat the sysop's keys still come through GetKey, so F8 keeps its function there.
  platform().SysopPressesAt(1000, SysopKey(kKeyF8));
  TakeReceived();
  EXPECT_EQ(RunToEnd([&] { GetKey(); }), 0);
  EXPECT_EQ(TakeReceived(),
            screens::kChatGreetingPlain +
                screens::Plain(screens::kReturningToTheBbs + screens::ReturningTo("TEST BOARD")));
}

TEST_F(ChatTest, PagingIsOffDuringChatAndRestoredAfter) {
  StartRemoteSession({.graphics = 0, .pageLength = 2});
  // Set to 1 so that the value put back can be told from the 0 that SysopChat uses meanwhile.
  DoorSession.pagingEnabled = 1;
  platform().SysopPresses(SysopKey(kKeyF10));
  // Four line breaks are more than the page length of 2 and would bring up the prompt if paging
  // were on.
  platform().CallerSendsAt(1000, "a\rb\rc\rd\r\x1b");
  EXPECT_EQ(GetKey(), Key::Event(SysopEvent::kChatEnded));
  EXPECT_EQ(TakeReceived().find("MORE"), std::string::npos);
  EXPECT_EQ(DoorSession.pagingEnabled, 1);
}

}  // namespace
}  // namespace dex::testing
